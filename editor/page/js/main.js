// The editor page: loads the plate, the panel and the saved document from the server, draws
// the frame and the paths, and renders every edit through the module: a proxy while a point
// is dragged, full resolution on release.
import * as api from './api.js';
import { tracePath } from './geometry.js';
import { Model, addKey, neighbourKeys, removeKey, shapeAt } from './model.js';
import { MaskList, ParamPanel } from './panel.js';
import { Tools } from './tools.js';
import { Viewport } from './viewport.js';

const $ = (id) => document.getElementById(id);

function canvasOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function putPixels(canvas, image) {
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext('2d').putImageData(new ImageData(image.rgba, image.width, image.height), 0, 0);
}

function shellWord(text) {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, `'\\''`)}'`;
}

class App {
  constructor(state, panel) {
    this.state = state;
    this.plate = state.plate;
    this.frames = state.plate.frames;
    this.frame = this.frames[0];
    this.view = 'result';
    this.canvas = $('canvas');
    this.viewport = new Viewport(this.canvas);
    this.viewport.imageWidth = this.plate.width;
    this.viewport.imageHeight = this.plate.height;
    this.model = new Model(panel);
    this.model.load(state.document, state.values);
    this.savedSnapshot = this.model.snapshot();
    this.tools = new Tools(this);
    this.frameImages = new Map();  // frame -> canvas of the plate
    this.resultCanvas = null;      // the last render shown
    this.matteCanvas = null;
    this.tintCanvas = null;
    this.tintKey = '';
    this.lastRender = null;
    this.renderSeq = 0;
    this.shownSeq = 0;
    this.inFlight = 0;
    this.disabled = new Set();
    this.stats = { dragToPreview: [], renders: 0 };
    this.params = new ParamPanel($('params'), this.model, {
      change: (row, value, final) => this.paramChanged(row, value, final),
      refuse: (message) => this.say(message, true),
    });
    this.maskList = new MaskList($('mask-list'), this.model, {
      select: (id) => this.tools.select(id, null),
      change: (mask, what, value) => this.maskChanged(mask, what, value),
    });
    this.wire();
    this.viewport.resize();
    this.viewport.fit();
    this.refreshAll();
  }

  // ---- rendering --------------------------------------------------------------------------

  // kind: 'proxy' while dragging, 'full' after an edit, 'none' for edits that need no render.
  edited(kind) {
    this.draw();
    this.refreshSide();
    if (kind !== 'none') this.requestRender(kind);
  }

  async requestRender(kind) {
    const seq = ++this.renderSeq;
    const editedAt = performance.now();
    const factor = kind === 'proxy' ? this.viewport.proxyFactor() : 1;
    const frame = this.frame;
    this.inFlight++;
    let result = null;
    try {
      result = await api.render(this.model.serialize(), frame, factor);
    } catch (error) {
      if (seq >= this.shownSeq) this.say(`render: ${error.message}`, true);
    } finally {
      this.inFlight--;
    }
    if (!result || seq < this.shownSeq || frame !== this.frame) {
      this.settle();
      return;
    }
    this.shownSeq = seq;
    this.stats.renders++;
    this.resultCanvas = this.resultCanvas || canvasOf(1, 1);
    putPixels(this.resultCanvas, result);
    this.matteImage = this.matteOf(result);
    this.matteCanvas = this.matteCanvas || canvasOf(1, 1);
    putPixels(this.matteCanvas, this.matteImage);
    this.lastRender = { seq, frame, factor, width: result.width, height: result.height, ms: result.milliseconds, keyed: result.keyed, rgba: result.rgba };
    this.disabled = result.disabled;
    this.params.setDisabled(this.disabled);
    const total = performance.now() - editedAt;
    if (kind === 'proxy' && this.tools.drag) this.stats.dragToPreview.push(total);
    $('info').textContent =
      `${result.width} × ${result.height}${factor > 1 ? ` proxy 1/${factor}` : ''} · render ${result.milliseconds.toFixed(1)} ms` +
      ` · shown after ${total.toFixed(0)} ms${result.keyed ? '' : ' · nothing keyed (see the paths)'}`;
    // What render would say for this frame, in the status line, once a full render shows it.
    if (kind === 'full') this.sayFrameNotes(frame, result);
    this.draw();
    this.settle();
  }

  sayFrameNotes(frame, result) {
    const said = [];
    // Before the first path is drawn, the corner's "nothing keyed" says enough.
    const why = this.model.masks.length ? result.notKeyed : '';
    if (why) said.push(`nothing was keyed, the output is the input: ${why}`);
    said.push(...result.notes);
    const text = said.length ? `frame ${frame}: ${said.join('; ')}` : '';
    if (text && text !== this.frameNotes) this.say(text, Boolean(why));
    else if (!text && this.frameNotes && $('status').textContent === this.frameNotes) this.say('');
    this.frameNotes = text;
  }

  matteOf(result) {
    const rgba = new Uint8ClampedArray(result.rgba.length);
    for (let i = 0; i < rgba.length; i += 4) {
      const a = result.rgba[i + 3];
      rgba[i] = a;
      rgba[i + 1] = a;
      rgba[i + 2] = a;
      rgba[i + 3] = 255;
    }
    return { width: result.width, height: result.height, rgba };
  }

  settle() {
    if (this.inFlight === 0 && this.idleWaiters) {
      const waiters = this.idleWaiters;
      this.idleWaiters = null;
      waiters.forEach((resolve) => resolve());
    }
  }

  // Resolves once no render is under way.
  idle() {
    if (this.inFlight === 0) return Promise.resolve();
    return new Promise((resolve) => (this.idleWaiters = [...(this.idleWaiters || []), resolve]));
  }

  async loadFrame(frame) {
    if (this.frameImages.has(frame)) return this.frameImages.get(frame);
    const image = await api.fetchFrame(frame);
    const canvas = canvasOf(image.width, image.height);
    putPixels(canvas, image);
    this.frameImages.set(frame, canvas);
    if (this.frameImages.size > 6) this.frameImages.delete(this.frameImages.keys().next().value);
    return canvas;
  }

  async setFrame(frame) {
    this.frame = frame;
    $('frame-label').textContent = `${frame}  (${this.frames[0]} – ${this.frames[this.frames.length - 1]})`;
    this.refreshSide();
    this.draw();
    this.requestRender('full');
    try {
      await this.loadFrame(frame);
      this.draw();
    } catch (error) {
      this.say(`frame ${frame}: ${error.message}`, true);
    }
  }

  // ---- drawing ----------------------------------------------------------------------------

  draw() {
    const ctx = this.viewport.context();
    const { clientWidth, clientHeight } = this.canvas;
    ctx.fillStyle = '#111214';
    ctx.fillRect(0, 0, clientWidth, clientHeight);
    const [x0, y0] = this.viewport.toScreen(0, 0);
    const w = this.plate.width * this.viewport.zoom;
    const h = this.plate.height * this.viewport.zoom;
    const frameCanvas = this.frameImages.get(this.frame);
    const rendered = this.lastRender && this.lastRender.frame === this.frame;
    if (this.view === 'result') {
      this.drawChecker(ctx, x0, y0, w, h);
      if (rendered) ctx.drawImage(this.resultCanvas, x0, y0, w, h);
    } else if (this.view === 'matte') {
      if (rendered) ctx.drawImage(this.matteCanvas, x0, y0, w, h);
    } else {
      if (frameCanvas) ctx.drawImage(frameCanvas, x0, y0, w, h);
      if (this.view === 'regions') {
        const tint = this.tint();
        if (tint) ctx.drawImage(tint, x0, y0, w, h);
      }
    }
    this.drawPaths(ctx);
  }

  drawChecker(ctx, x0, y0, w, h) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(x0, y0, w, h);
    ctx.clip();
    const size = 12;
    ctx.fillStyle = '#6b6b6b';
    ctx.fillRect(x0, y0, w, h);
    ctx.fillStyle = '#9c9c9c';
    for (let y = 0; y * size < h; y++) {
      for (let x = y % 2; x * size < w; x += 2) ctx.fillRect(x0 + x * size, y0 + y * size, size, size);
    }
    ctx.restore();
  }

  drawPaths(ctx) {
    const toScreen = (x, y) => this.viewport.toScreen(x, y);
    const selection = this.tools.selection;
    for (const mask of this.model.masks) {
      if (!mask.visible) continue;
      // The onion skin: the neighbouring keys, faint.
      for (const key of neighbourKeys(mask, this.frame)) {
        ctx.save();
        ctx.globalAlpha = 0.3;
        ctx.setLineDash([4, 4]);
        ctx.strokeStyle = mask.color;
        ctx.beginPath();
        tracePath(ctx, key.vertices, mask.closed, toScreen);
        ctx.stroke();
        ctx.restore();
      }
      const vertices = shapeAt(mask, this.frame);
      const selected = selection && selection.mask === mask.id;
      ctx.lineWidth = selected ? 2 : 1.5;
      ctx.strokeStyle = mask.color;
      ctx.beginPath();
      tracePath(ctx, vertices, mask.closed, toScreen);
      ctx.stroke();
      ctx.lineWidth = 1;
      vertices.forEach((v, i) => {
        const [sx, sy] = toScreen(v.x, v.y);
        const active = selected && selection.vertex === i;
        if (active) {
          for (const [dx, dy] of [[v.ix, v.iy], [v.ox, v.oy]]) {
            if (!dx && !dy) continue;
            const [hx, hy] = toScreen(v.x + dx, v.y + dy);
            ctx.strokeStyle = '#ffffff';
            ctx.beginPath();
            ctx.moveTo(sx, sy);
            ctx.lineTo(hx, hy);
            ctx.stroke();
            ctx.fillStyle = '#ffffff';
            ctx.beginPath();
            ctx.arc(hx, hy, 3.5, 0, Math.PI * 2);
            ctx.fill();
          }
        }
        ctx.fillStyle = active ? '#ffffff' : i === 0 && this.tools.drawing === mask.id ? '#ffe14d' : mask.color;
        ctx.strokeStyle = '#000000';
        ctx.fillRect(sx - 3.5, sy - 3.5, 7, 7);
        ctx.strokeRect(sx - 3.5, sy - 3.5, 7, 7);
      });
    }
  }

  // The region map as the module builds it from the inside and outside paths, tinted:
  // certain foreground green, certain background red, the band between them yellow.
  tint() {
    const values = this.model.values;
    const key = JSON.stringify([this.model.snapshot(), this.frame]);
    if (key === this.tintKey) return this.tintCanvas;
    this.tintKey = key;
    const usable = (id) => {
      const mask = this.model.maskById(id);
      return mask && mask.closed && shapeAt(mask, this.frame).length >= 2 ? mask : null;
    };
    const rowIndex = (name) => (this.model.panel.find((r) => r.qualified === name) || {}).index;
    const insideRows = this.model.pathRows().filter((r) => /^Foreground/.test(r.name));
    const outsideRows = this.model.pathRows().filter((r) => /^Background/.test(r.name));
    const inside = usable(values[rowIndex('Foreground (Inside)')]);
    const outside = usable(values[rowIndex('Background (Outside)')]);
    const invert = !!values[(this.model.panel.find((r) => r.kind === 'checkbox') || {}).index];
    const radius = values[rowIndex('Single Mask Highlight Radius')] || 5;
    const scale = Math.max(1, Math.ceil(Math.max(this.plate.width, this.plate.height) / 2048));
    const width = Math.ceil(this.plate.width / scale);
    const height = Math.ceil(this.plate.height / scale);
    const toPixels = (x, y) => [x / scale, y / scale];
    const layer = (masks, operation) => {
      const canvas = canvasOf(width, height);
      const ctx = canvas.getContext('2d');
      ctx.globalCompositeOperation = operation;
      ctx.fillStyle = '#ffffff';
      for (const mask of masks) {
        ctx.beginPath();
        tracePath(ctx, shapeAt(mask, this.frame), true, toPixels);
        ctx.fill('nonzero');
      }
      return ctx.getImageData(0, 0, width, height).data;
    };
    let fg;
    let bg;
    let band = null;
    if (inside && outside && inside !== outside) {
      const insides = insideRows.map((r) => usable(values[r.index])).filter(Boolean);
      const outsides = outsideRows.map((r) => usable(values[r.index])).filter(Boolean);
      const odd = layer(insides, 'xor');
      const any = layer(insides, 'source-over');
      const outsideOdd = layer(outsides, 'xor');
      fg = (i) => odd[i] >= 128;
      bg = (i) => any[i] < 128 && outsideOdd[i] < 128;
    } else if (inside || outside) {
      const single = inside || outside;
      const area = layer([single], 'source-over');
      const canvas = canvasOf(width, height);
      const ctx = canvas.getContext('2d');
      ctx.strokeStyle = '#ffffff';
      ctx.lineWidth = (2 * radius) / scale;
      ctx.beginPath();
      tracePath(ctx, shapeAt(single, this.frame), true, toPixels);
      ctx.stroke();
      const stroke = ctx.getImageData(0, 0, width, height).data;
      fg = (i) => area[i] >= 128;
      bg = (i) => area[i] < 128;
      band = (i) => stroke[i] >= 128;
    } else {
      this.tintCanvas = null;
      return null;
    }
    const out = new ImageData(width, height);
    const colors = { fg: [46, 204, 64], bg: [255, 65, 54], band: [255, 220, 0] };
    for (let p = 0; p < width * height; p++) {
      const i = p * 4 + 3;
      let kind = band && band(i) ? 'band' : fg(i) ? 'fg' : bg(i) ? 'bg' : 'band';
      if (invert && kind !== 'band') kind = kind === 'fg' ? 'bg' : 'fg';
      const c = colors[kind];
      out.data[p * 4] = c[0];
      out.data[p * 4 + 1] = c[1];
      out.data[p * 4 + 2] = c[2];
      out.data[p * 4 + 3] = 150;
    }
    this.tintCanvas = this.tintCanvas || canvasOf(width, height);
    this.tintCanvas.width = width;
    this.tintCanvas.height = height;
    this.tintCanvas.getContext('2d').putImageData(out, 0, 0);
    return this.tintCanvas;
  }

  // ---- side panels and the command line ---------------------------------------------------

  refreshAll() {
    this.params.refresh();
    this.refreshSide();
    this.draw();
  }

  refreshSide() {
    const selection = this.tools.selection;
    // Rebuilt only when a mask changed, so that a click in the list keeps its control.
    const listed = JSON.stringify([this.frame, this.model.masks.map((m) => [m.id, m.name, m.color, m.visible, m.closed,
      m.keyed && m.keys.map((k) => k.frame), this.model.rolesOf(m.id).map((r) => r.index)])]);
    if (listed !== this.listed) this.maskList.refresh(selection ? selection.mask : null, this.frame);
    else this.maskList.markSelected(selection ? selection.mask : null);
    this.listed = listed;
    this.params.refresh();
    const mask = selection && this.model.maskById(selection.mask);
    $('add-key').disabled = !mask;
    $('remove-key').disabled = !mask || !mask.keyed || !mask.keys.some((k) => k.frame === this.frame);
    $('key-list').textContent = mask
      ? mask.keyed
        ? `Keys at frames ${mask.keys.map((k) => k.frame).join(', ')}`
        : 'A still shape (no keys)'
      : 'Select a mask to key it.';
    $('undo').disabled = !this.model.undoStack.length && !this.model.pending;
    $('redo').disabled = !this.model.redoStack.length;
    this.refreshCommand();
  }

  refreshCommand() {
    const state = this.state;
    if (!state.paths_file) {
      $('command').textContent = 'Start halvex-key edit with --paths FILE.json to save, then render that file.';
      return;
    }
    const extension = (/\.[^./]+$/.exec(this.plate.name) || ['.png'])[0];
    const words = ['halvex-key', 'render', this.plate.name, '--paths', state.paths_file, ...state.render_options];
    if (this.plate.sequence) words.push('--frames', String(this.frame));
    words.push('-o', this.plate.sequence ? `result.####${extension}` : `result${extension}`);
    const dirty = this.model.snapshot() !== this.savedSnapshot;
    $('command').textContent = words.map(shellWord).join(' ') + (dirty ? '    # save first (Ctrl+S)' : '');
  }

  say(message, isError = false) {
    const status = $('status');
    status.textContent = message;
    status.classList.toggle('error', isError);
  }

  paramChanged(row, value, final) {
    this.model.begin();
    this.model.values[row.index] = value;
    if (final) this.model.commit();
    this.edited(final ? 'full' : 'proxy');
  }

  maskChanged(mask, what, value) {
    this.model.begin();
    if (what === 'name') mask.name = this.model.uniqueName(value.trim() || 'mask', mask);
    if (what === 'color') mask.color = value;
    if (what === 'visible') mask.visible = value;
    if (what === 'role') {
      for (const row of this.model.rolesOf(mask.id)) this.model.values[row.index] = 0;
      if (value) this.model.values[value] = mask.id;
    }
    this.model.commit();
    this.edited(what === 'color' || what === 'visible' ? 'none' : 'full');
  }

  // A first mask becomes the inside path and a second the outside one, as render's defaults
  // would take them, unless those roles are taken.
  maskCreated(mask) {
    const count = this.model.masks.length;
    for (const [name, position] of [['Foreground (Inside)', 1], ['Background (Outside)', 2]]) {
      const row = this.model.panel.find((r) => r.qualified === name);
      if (row && count === position && !this.model.maskById(this.model.values[row.index])) this.model.values[row.index] = mask.id;
    }
  }

  selectionChanged() {
    this.refreshSide();
    this.draw();
  }

  toolChanged() {
    for (const button of document.querySelectorAll('#tools button')) button.classList.toggle('active', button.dataset.tool === this.tools.tool);
    this.canvas.classList.toggle('pen', this.tools.tool === 'pen');
    this.draw();
  }

  setView(view) {
    this.view = view;
    for (const button of document.querySelectorAll('#views button')) button.classList.toggle('active', button.dataset.view === view);
    this.draw();
  }

  hover() {}

  shapeOf(mask) {
    return shapeAt(mask, this.frame);
  }

  pointer(event) {
    const rect = this.canvas.getBoundingClientRect();
    return { sx: event.clientX - rect.left, sy: event.clientY - rect.top };
  }

  // Client coordinates of an image position, for tests and tools.
  imageToClient(x, y) {
    const rect = this.canvas.getBoundingClientRect();
    const [sx, sy] = this.viewport.toScreen(x, y);
    return [rect.left + sx, rect.top + sy];
  }

  async save() {
    try {
      const result = await api.save(this.model.serialize());
      this.savedSnapshot = this.model.snapshot();
      this.say(`Saved ${result.saved} (${result.bytes} bytes)`);
      this.refreshCommand();
      return result;
    } catch (error) {
      this.say(`save: ${error.message}`, true);
      throw error;
    }
  }

  async exportSvg() {
    try {
      const blob = await api.exportSvg(this.model.serialize(), this.frame);
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'paths.svg';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    } catch (error) {
      this.say(`export: ${error.message}`, true);
    }
  }

  undo() {
    if (this.model.undo()) this.afterHistory();
  }

  redo() {
    if (this.model.redo()) this.afterHistory();
  }

  afterHistory() {
    const selection = this.tools.selection;
    if (selection && !this.model.maskById(selection.mask)) this.tools.selection = null;
    this.tools.drawing = null;
    this.edited('full');
  }

  // ---- events -----------------------------------------------------------------------------

  wire() {
    const canvas = this.canvas;
    canvas.addEventListener('pointerdown', (e) => {
      canvas.setPointerCapture(e.pointerId);
      canvas.focus();
      this.tools.pointerDown(e);
    });
    canvas.addEventListener('pointermove', (e) => this.tools.pointerMove(e));
    canvas.addEventListener('pointerup', (e) => this.tools.pointerUp(e));
    canvas.addEventListener('pointercancel', (e) => this.tools.pointerUp(e));
    canvas.addEventListener('auxclick', (e) => e.preventDefault());
    canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      const { sx, sy } = this.pointer(e);
      this.viewport.zoomAt(sx, sy, Math.exp(-e.deltaY * 0.0015));
      this.draw();
    }, { passive: false });
    window.addEventListener('resize', () => {
      this.viewport.resize();
      this.draw();
    });
    for (const button of document.querySelectorAll('#views button')) button.addEventListener('click', () => this.setView(button.dataset.view));
    for (const button of document.querySelectorAll('#tools button')) button.addEventListener('click', () => this.tools.setTool(button.dataset.tool));
    $('fit').addEventListener('click', () => {
      this.viewport.fit();
      this.draw();
    });
    $('undo').addEventListener('click', () => this.undo());
    $('redo').addEventListener('click', () => this.redo());
    $('save').addEventListener('click', () => this.save().catch(() => {}));
    $('save').disabled = !this.state.can_save;
    $('export-svg').addEventListener('click', () => this.exportSvg());
    $('add-key').addEventListener('click', () => {
      const mask = this.tools.selection && this.model.maskById(this.tools.selection.mask);
      if (!mask) return;
      this.model.begin();
      addKey(mask, this.frame);
      this.model.commit();
      this.edited('full');
    });
    $('remove-key').addEventListener('click', () => {
      const mask = this.tools.selection && this.model.maskById(this.tools.selection.mask);
      if (!mask) return;
      this.model.begin();
      removeKey(mask, this.frame);
      this.model.commit();
      this.edited('full');
    });
    $('copy-command').addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText($('command').textContent.replace(/ +# .*$/, ''));
        this.say('Copied the command line');
      } catch (error) {
        this.say(`copy: ${error.message}`, true);
      }
    });
    const slider = $('frame-slider');
    slider.max = String(this.frames.length - 1);
    slider.value = '0';
    $('frame-bar').classList.toggle('still', !this.plate.sequence);
    slider.addEventListener('input', () => this.setFrame(this.frames[Number(slider.value)]));
    window.addEventListener('keydown', (e) => this.key(e));
    window.addEventListener('keyup', (e) => {
      if (e.code === 'Space') this.tools.space = false;
    });
    this.setView('result');
    this.toolChanged();
  }

  key(e) {
    const typing = /^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName) && e.target.type !== 'range' && e.target.type !== 'checkbox';
    const control = e.ctrlKey || e.metaKey;
    if (control && e.key.toLowerCase() === 's') {
      e.preventDefault();
      this.save().catch(() => {});
      return;
    }
    if (control && e.key.toLowerCase() === 'z' && !typing) {
      e.preventDefault();
      if (e.shiftKey) this.redo();
      else this.undo();
      return;
    }
    if (control && e.key.toLowerCase() === 'y' && !typing) {
      e.preventDefault();
      this.redo();
      return;
    }
    if (typing || control || e.altKey) return;
    if (e.code === 'Space') {
      this.tools.space = true;
      e.preventDefault();
      return;
    }
    const views = { 1: 'result', 2: 'matte', 3: 'regions', 4: 'original' };
    if (views[e.key]) return this.setView(views[e.key]);
    switch (e.key) {
      case 'p': case 'P': return this.tools.setTool('pen');
      case 'v': case 'V': return this.tools.setTool('select');
      case 'f': case 'F':
        this.viewport.fit();
        return this.draw();
      case 'Enter': return this.tools.enter();
      case 'Escape': return this.tools.stopDrawing();
      case 'Delete': case 'Backspace':
        e.preventDefault();
        return this.tools.deleteSelection();
      default:
    }
  }
}

async function start() {
  const status = $('status');
  try {
    const [state, panel] = await Promise.all([api.fetchState(), api.fetchPanel()]);
    const app = new App(state, panel);
    window.halvexEditor = app;
    await app.loadFrame(app.frame);
    // Before the first render, whose notes on the frame take the status line.
    app.say(`${state.plate.name}: ${state.plate.width} × ${state.plate.height}, ${state.plate.frames.length} frame${state.plate.frames.length === 1 ? '' : 's'}`);
    await app.setFrame(app.frame);
    await app.idle();
    document.body.dataset.ready = 'true';
  } catch (error) {
    status.textContent = `cannot start: ${error.message}`;
    status.classList.add('error');
  }
}

start();
