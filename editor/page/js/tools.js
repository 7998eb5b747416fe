// The pen and the selection on the canvas. The pen: click for a corner vertex, drag for a
// smooth one; click the first vertex or press Enter to close; Escape stops, leaving an open
// path. The selection: drag vertices, tangent handles and whole paths (inside a closed path, or
// with Shift); click a segment to insert a vertex; Delete removes.
import { nearestSegment, pointInShape, splitSegment, vertex } from './geometry.js';
import { allKeyVertices, editableVertices, newMask, paletteColor, shapeAt } from './model.js';

const HIT = 7;  // screen pixels

export class Tools {
  constructor(app) {
    this.app = app;
    this.tool = 'select';
    this.drawing = null;    // id of the mask the pen is drawing
    this.selection = null;  // { mask: id, vertex: index or null }
    this.drag = null;
    this.space = false;
    this.hitContext = document.createElement('canvas').getContext('2d');
  }

  get model() {
    return this.app.model;
  }

  setTool(tool) {
    if (tool !== 'pen') this.stopDrawing();
    this.tool = tool;
    this.app.toolChanged();
  }

  screenDistance(x, y, sx, sy) {
    const [px, py] = this.app.viewport.toScreen(x, y);
    return Math.hypot(px - sx, py - sy);
  }

  visibleMasks() {
    const masks = this.model.masks.filter((m) => m.visible);
    const selected = this.selection && masks.find((m) => m.id === this.selection.mask);
    return selected ? [selected, ...masks.filter((m) => m !== selected)] : masks;
  }

  // What lies under the pointer: a tangent handle of the selected vertex, a vertex, a
  // segment, or the inside of a closed path.
  hitTest(sx, sy) {
    const frame = this.app.frame;
    const [ix, iy] = this.app.viewport.toImage(sx, sy);
    if (this.selection && this.selection.vertex !== null) {
      const mask = this.model.maskById(this.selection.mask);
      const v = mask && mask.visible && shapeAt(mask, frame)[this.selection.vertex];
      if (v) {
        if ((v.ox || v.oy) && this.screenDistance(v.x + v.ox, v.y + v.oy, sx, sy) <= HIT) {
          return { kind: 'out', mask, index: this.selection.vertex };
        }
        if ((v.ix || v.iy) && this.screenDistance(v.x + v.ix, v.y + v.iy, sx, sy) <= HIT) {
          return { kind: 'in', mask, index: this.selection.vertex };
        }
      }
    }
    for (const mask of this.visibleMasks()) {
      const vertices = shapeAt(mask, frame);
      const index = vertices.findIndex((v) => this.screenDistance(v.x, v.y, sx, sy) <= HIT);
      if (index >= 0) return { kind: 'vertex', mask, index };
    }
    const tolerance = HIT / this.app.viewport.zoom;
    for (const mask of this.visibleMasks()) {
      const near = nearestSegment(shapeAt(mask, frame), mask.closed, ix, iy, tolerance);
      if (near) return { kind: 'segment', mask, ...near };
    }
    for (const mask of this.visibleMasks()) {
      if (pointInShape(this.hitContext, shapeAt(mask, frame), mask.closed, ix, iy)) return { kind: 'inside', mask };
    }
    return null;
  }

  pointerDown(event) {
    const { sx, sy } = this.app.pointer(event);
    if (event.button === 1 || (event.button === 0 && this.space)) {
      this.drag = { kind: 'pan', sx, sy };
      this.app.canvas.classList.add('panning');
      return;
    }
    if (event.button !== 0) return;
    const [ix, iy] = this.app.viewport.toImage(sx, sy);
    if (this.tool === 'pen') return this.penDown(sx, sy, ix, iy);

    const hit = this.hitTest(sx, sy);
    if (!hit) {
      this.select(null, null);
      return;
    }
    if (hit.kind === 'segment' && !event.shiftKey) {
      // Insert a vertex where the segment was clicked, in every key alike.
      this.model.begin();
      for (const vertices of allKeyVertices(hit.mask)) splitSegment(vertices, hit.segment, hit.t);
      this.select(hit.mask.id, hit.segment + 1);
      this.drag = { kind: 'vertex', mask: hit.mask, index: hit.segment + 1, dx: 0, dy: 0, moved: true };
      this.app.edited('full');
      return;
    }
    if (hit.kind === 'segment' || hit.kind === 'inside') {
      this.select(hit.mask.id, null);
      this.drag = { kind: 'mask', mask: hit.mask, ix, iy, moved: false };
      return;
    }
    this.select(hit.mask.id, hit.index);
    const v = shapeAt(hit.mask, this.app.frame)[hit.index];
    this.drag = { kind: hit.kind, mask: hit.mask, index: hit.index, dx: v.x - ix, dy: v.y - iy, moved: false, alt: event.altKey };
  }

  penDown(sx, sy, ix, iy) {
    let mask = this.drawing && this.model.maskById(this.drawing);
    if (mask) {
      const vertices = mask.keys[0].vertices;
      if (vertices.length >= 3 && this.screenDistance(vertices[0].x, vertices[0].y, sx, sy) <= HIT) {
        this.closeDrawing();
        return;
      }
    }
    this.model.begin();
    if (!mask) {
      const index = this.model.masks.length;
      mask = newMask(this.model.uniqueName(`mask ${index + 1}`), false, [], paletteColor(index));
      this.model.masks.push(mask);
      this.app.maskCreated(mask);
      this.drawing = mask.id;
    }
    const vertices = mask.keys[0].vertices;
    vertices.push(vertex(ix, iy));
    this.select(mask.id, vertices.length - 1);
    this.drag = { kind: 'pen', mask, index: vertices.length - 1, sx, sy, moved: false };
    this.app.edited('none');
  }

  pointerMove(event) {
    const { sx, sy } = this.app.pointer(event);
    const drag = this.drag;
    if (!drag) {
      this.app.hover(sx, sy);
      return;
    }
    if (drag.kind === 'pan') {
      this.app.viewport.panBy(sx - drag.sx, sy - drag.sy);
      drag.sx = sx;
      drag.sy = sy;
      this.app.draw();
      return;
    }
    const [ix, iy] = this.app.viewport.toImage(sx, sy);
    if (drag.kind === 'pen') {
      if (!drag.moved && Math.hypot(sx - drag.sx, sy - drag.sy) < 3) return;
      drag.moved = true;
      const v = drag.mask.keys[0].vertices[drag.index];
      v.ox = ix - v.x;
      v.oy = iy - v.y;
      v.ix = -v.ox;
      v.iy = -v.oy;
      this.app.edited('none');
      return;
    }
    this.model.begin();
    drag.moved = true;
    const vertices = editableVertices(drag.mask, this.app.frame);
    if (drag.kind === 'vertex') {
      const v = vertices[drag.index];
      v.x = ix + drag.dx;
      v.y = iy + drag.dy;
    } else if (drag.kind === 'in' || drag.kind === 'out') {
      const v = vertices[drag.index];
      const [own, other] = drag.kind === 'out' ? ['o', 'i'] : ['i', 'o'];
      v[`${own}x`] = ix - v.x;
      v[`${own}y`] = iy - v.y;
      const otherLength = Math.hypot(v[`${other}x`], v[`${other}y`]);
      const ownLength = Math.hypot(v[`${own}x`], v[`${own}y`]);
      if (!drag.alt && otherLength > 0 && ownLength > 0) {
        // Keep a smooth vertex smooth: the other handle turns with this one.
        v[`${other}x`] = (-v[`${own}x`] / ownLength) * otherLength;
        v[`${other}y`] = (-v[`${own}y`] / ownLength) * otherLength;
      }
    } else if (drag.kind === 'mask') {
      const dx = ix - drag.ix;
      const dy = iy - drag.iy;
      for (const v of vertices) {
        v.x += dx;
        v.y += dy;
      }
      drag.ix = ix;
      drag.iy = iy;
    }
    this.app.edited('proxy');
  }

  pointerUp() {
    const drag = this.drag;
    this.drag = null;
    this.app.canvas.classList.remove('panning');
    if (!drag || drag.kind === 'pan') return;
    if (drag.kind === 'pen') {
      this.model.commit();
      this.app.edited('full');
      return;
    }
    if (drag.moved) {
      this.model.commit();
      this.app.edited('full');
    }
  }

  select(maskId, vertexIndex) {
    this.selection = maskId === null ? null : { mask: maskId, vertex: vertexIndex };
    this.app.selectionChanged();
  }

  closeDrawing() {
    const mask = this.drawing && this.model.maskById(this.drawing);
    this.drawing = null;
    if (!mask) return;
    this.model.begin();
    mask.closed = true;
    this.model.commit();
    this.app.edited('full');
  }

  // Escape: the path stays open, for a cleanup stroke; a single vertex is no path.
  stopDrawing() {
    const mask = this.drawing && this.model.maskById(this.drawing);
    this.drawing = null;
    if (!mask) return;
    if (mask.keys[0].vertices.length < 2) {
      this.model.begin();
      this.model.deleteMask(mask.id);
      this.model.commit();
      this.select(null, null);
    }
    this.app.edited('full');
  }

  enter() {
    const mask = this.drawing && this.model.maskById(this.drawing);
    if (mask && mask.keys[0].vertices.length >= 3) this.closeDrawing();
    else if (mask) this.stopDrawing();
  }

  // Delete: the selected vertex from every key, or the selected mask.
  deleteSelection() {
    if (!this.selection) return;
    const mask = this.model.maskById(this.selection.mask);
    if (!mask) return;
    this.model.begin();
    const count = mask.keys[0].vertices.length;
    if (this.selection.vertex === null || count <= 2) {
      this.model.deleteMask(mask.id);
      this.select(null, null);
    } else {
      for (const vertices of allKeyVertices(mask)) vertices.splice(this.selection.vertex, 1);
      this.select(mask.id, null);
    }
    this.model.commit();
    this.app.edited('full');
  }
}
