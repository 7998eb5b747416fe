// The page's document: masks (a still shape or keys in frames), their look, and the panel's
// values, with undo and redo. It is sent to the server in the path file format that
// `halvex-key render` reads, so that what the page shows and what a saved file renders agree.
import { blendVertices, copyVertices, vertex } from './geometry.js';

const PALETTE = ['#ff4d4d', '#4dd2ff', '#ffd84d', '#7dff6b', '#d67dff', '#ff9a4d', '#4dffc3', '#ff6bc8'];

let nextId = 1;

export function newMask(name, closed, vertices, color) {
  return { id: nextId++, name, closed, color, visible: true, keyed: false, keys: [{ frame: 0, vertices }] };
}

export function paletteColor(index) {
  return PALETTE[index % PALETTE.length];
}

// The shape at a frame: a still mask's shape, or the keys interpolated linearly, the nearest
// key holding before the first and after the last.
export function shapeAt(mask, frame) {
  if (!mask.keyed) return mask.keys[0].vertices;
  const keys = mask.keys;
  if (frame <= keys[0].frame) return keys[0].vertices;
  const last = keys[keys.length - 1];
  if (frame >= last.frame) return last.vertices;
  let k = 0;
  while (keys[k + 1].frame <= frame) k++;
  if (keys[k].frame === frame) return keys[k].vertices;
  const u = (frame - keys[k].frame) / (keys[k + 1].frame - keys[k].frame);
  return blendVertices(keys[k].vertices, keys[k + 1].vertices, u);
}

export function keyIndexAt(mask, frame) {
  return mask.keyed ? mask.keys.findIndex((k) => k.frame === frame) : -1;
}

// The vertices an edit at this frame changes: the still shape, the key at this frame, or a new
// key made there from the interpolated shape.
export function editableVertices(mask, frame) {
  if (!mask.keyed) return mask.keys[0].vertices;
  const found = keyIndexAt(mask, frame);
  if (found >= 0) return mask.keys[found].vertices;
  return addKey(mask, frame);
}

export function addKey(mask, frame) {
  const vertices = copyVertices(shapeAt(mask, frame));
  if (!mask.keyed) {
    mask.keyed = true;
    mask.keys = [{ frame, vertices }];
    return vertices;
  }
  const existing = keyIndexAt(mask, frame);
  if (existing >= 0) return mask.keys[existing].vertices;
  mask.keys.push({ frame, vertices });
  mask.keys.sort((a, b) => a.frame - b.frame);
  return vertices;
}

export function removeKey(mask, frame) {
  const index = keyIndexAt(mask, frame);
  if (index < 0) return false;
  if (mask.keys.length === 1) {
    mask.keyed = false;
    mask.keys[0].frame = 0;
    return true;
  }
  mask.keys.splice(index, 1);
  return true;
}

// The neighbouring keys' shapes, for the onion skin.
export function neighbourKeys(mask, frame) {
  if (!mask.keyed) return [];
  const before = [...mask.keys].reverse().find((k) => k.frame < frame);
  const after = mask.keys.find((k) => k.frame > frame);
  return [before, after].filter(Boolean);
}

// Every key of the mask, for edits that change the vertex count.
export function allKeyVertices(mask) {
  return mask.keys.map((k) => k.vertices);
}

function pairs(list) {
  return list.map(([x, y]) => [x, y]);
}

function shapeFields(vertices) {
  return {
    vertices: vertices.map((v) => [v.x, v.y]),
    in_tangents: vertices.map((v) => [v.ix, v.iy]),
    out_tangents: vertices.map((v) => [v.ox, v.oy]),
  };
}

function verticesOf(shape) {
  if (shape.points) return shape.points.map(([x, y]) => vertex(x, y));
  const ins = shape.in_tangents || shape.vertices.map(() => [0, 0]);
  const outs = shape.out_tangents || shape.vertices.map(() => [0, 0]);
  return pairs(shape.vertices).map(([x, y], i) => vertex(x, y, ins[i][0], ins[i][1], outs[i][0], outs[i][1]));
}

export class Model {
  constructor(panel) {
    this.panel = panel;  // rows as the server lists them
    this.masks = [];
    this.values = {};    // index -> number, boolean, or for paths a mask id (0: none)
    this.undoStack = [];
    this.redoStack = [];
  }

  row(index) {
    return this.panel.find((r) => r.index === index);
  }

  pathRows() {
    return this.panel.filter((r) => r.kind === 'path');
  }

  maskById(id) {
    return this.masks.find((m) => m.id === id);
  }

  maskNumber(id) {
    const i = this.masks.findIndex((m) => m.id === id);
    return i < 0 ? 0 : i + 1;
  }

  // From the server's state: the document as a path file and the resolved values.
  load(document, values) {
    const looks = (document.editor && document.editor.masks) || [];
    this.masks = document.masks.map((m, i) => {
      const look = looks[i] || {};
      const mask = newMask(m.name || `mask ${i + 1}`, m.closed !== false, [], look.color || paletteColor(i));
      mask.visible = look.visible !== false;
      if (m.keys) {
        mask.keyed = true;
        mask.keys = m.keys.map((k) => ({ frame: k.frame, vertices: verticesOf(k) })).sort((a, b) => a.frame - b.frame);
      } else {
        mask.keys = [{ frame: 0, vertices: verticesOf(m) }];
      }
      return mask;
    });
    this.values = {};
    for (const row of this.panel) {
      if (!(String(row.index) in values)) continue;
      const v = values[String(row.index)];
      this.values[row.index] = row.kind === 'path' ? (v > 0 && v <= this.masks.length ? this.masks[v - 1].id : 0) : v;
    }
    this.undoStack = [];
    this.redoStack = [];
  }

  // What render would take for a path row with no value of its own.
  pathDefault(row) {
    return row.default > 0 && row.default <= this.masks.length ? row.default : 0;
  }

  uniqueName(base, except) {
    let name = base;
    for (let n = 2; this.masks.some((m) => m !== except && m.name === name); n++) name = `${base} ${n}`;
    return name;
  }

  // How a path value is written: the mask's name when that names it alone, else its number.
  pathValueText(id) {
    const number = this.maskNumber(id);
    if (number === 0) return 'none';
    const name = this.masks[number - 1].name;
    const unique = this.masks.filter((m) => m.name === name).length === 1;
    if (unique && name !== 'none' && !/^[-+0-9.eE]+$/.test(name) && name.trim() === name && name !== '') return name;
    return number;
  }

  // The document in the path file format, with the values that differ from the defaults.
  serialize() {
    const masks = this.masks.map((m) => {
      const entry = { name: m.name, closed: m.closed };
      if (m.keyed) entry.keys = m.keys.map((k) => ({ frame: k.frame, ...shapeFields(k.vertices) }));
      else Object.assign(entry, shapeFields(m.keys[0].vertices));
      return entry;
    });
    const params = {};
    for (const row of this.panel) {
      if (!(row.index in this.values)) continue;
      const v = this.values[row.index];
      if (row.kind === 'slider' && v !== row.default) params[row.qualified] = v;
      if (row.kind === 'checkbox' && v !== row.default) params[row.qualified] = v;
      if (row.kind === 'path' && this.maskNumber(v) !== this.pathDefault(row)) params[row.qualified] = this.pathValueText(v);
    }
    return {
      masks,
      params,
      editor: { masks: this.masks.map((m) => ({ color: m.color, visible: m.visible })) },
    };
  }

  snapshot() {
    return JSON.stringify({ masks: this.masks, values: this.values });
  }

  restore(text) {
    const state = JSON.parse(text);
    this.masks = state.masks;
    this.values = {};
    for (const [k, v] of Object.entries(state.values)) this.values[Number(k)] = v;
  }

  // Before an edit (the first move of a drag, the first step of a slider): the state that
  // undo goes back to. An edit ends with commit(), which records it when it changed anything.
  begin() {
    if (this.pending === undefined || this.pending === null) this.pending = this.snapshot();
  }

  commit() {
    if (this.pending && this.pending !== this.snapshot()) {
      this.undoStack.push(this.pending);
      if (this.undoStack.length > 500) this.undoStack.shift();
      this.redoStack = [];
    }
    this.pending = null;
  }

  undo() {
    this.commit();
    if (!this.undoStack.length) return false;
    this.redoStack.push(this.snapshot());
    this.restore(this.undoStack.pop());
    return true;
  }

  redo() {
    if (!this.redoStack.length) return false;
    this.undoStack.push(this.snapshot());
    this.restore(this.redoStack.pop());
    return true;
  }

  // The path rows that name the mask.
  rolesOf(id) {
    return this.pathRows().filter((r) => this.values[r.index] === id);
  }

  deleteMask(id) {
    this.masks = this.masks.filter((m) => m.id !== id);
    for (const row of this.pathRows()) {
      if (this.values[row.index] === id) this.values[row.index] = 0;
    }
  }
}
