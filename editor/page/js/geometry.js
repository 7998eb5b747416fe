// Shapes as our host keeps them: vertices with in- and out-tangents (offsets from the vertex);
// segment k runs from vertex k to k + 1 as the cubic (v_k, v_k + out_k, v_k+1 + in_k+1, v_k+1),
// and a closed shape also from the last vertex back to the first.

export function vertex(x, y, ix = 0, iy = 0, ox = 0, oy = 0) {
  return { x, y, ix, iy, ox, oy };
}

export function copyVertices(vertices) {
  return vertices.map((v) => ({ ...v }));
}

export function segmentCount(vertices, closed) {
  if (vertices.length < 2) return 0;
  return closed ? vertices.length : vertices.length - 1;
}

// The four control points of segment k.
export function segmentPoints(vertices, k) {
  const a = vertices[k];
  const b = vertices[(k + 1) % vertices.length];
  return [
    [a.x, a.y],
    [a.x + a.ox, a.y + a.oy],
    [b.x + b.ix, b.y + b.iy],
    [b.x, b.y],
  ];
}

function lerp(p, q, t) {
  return [p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t];
}

export function cubicPoint(points, t) {
  const [p0, p1, p2, p3] = points;
  const q0 = lerp(p0, p1, t);
  const q1 = lerp(p1, p2, t);
  const q2 = lerp(p2, p3, t);
  return lerp(lerp(q0, q1, t), lerp(q1, q2, t), t);
}

function isStraight(vertices, k) {
  const a = vertices[k];
  const b = vertices[(k + 1) % vertices.length];
  return a.ox === 0 && a.oy === 0 && b.ix === 0 && b.iy === 0;
}

// Splits segment k at t, keeping the curve: the new vertex comes at index k + 1. A straight
// segment gets a corner, so that it stays a straight line.
export function splitSegment(vertices, k, t) {
  const next = (k + 1) % vertices.length;
  const a = vertices[k];
  const b = vertices[next];
  if (isStraight(vertices, k)) {
    const p = lerp([a.x, a.y], [b.x, b.y], t);
    vertices.splice(k + 1, 0, vertex(p[0], p[1]));
    return;
  }
  const [p0, p1, p2, p3] = segmentPoints(vertices, k);
  const q0 = lerp(p0, p1, t);
  const q1 = lerp(p1, p2, t);
  const q2 = lerp(p2, p3, t);
  const r0 = lerp(q0, q1, t);
  const r1 = lerp(q1, q2, t);
  const s = lerp(r0, r1, t);
  a.ox = q0[0] - p0[0];
  a.oy = q0[1] - p0[1];
  b.ix = q2[0] - p3[0];
  b.iy = q2[1] - p3[1];
  vertices.splice(k + 1, 0, vertex(s[0], s[1], r0[0] - s[0], r0[1] - s[1], r1[0] - s[0], r1[1] - s[1]));
}

// The segment nearest to (x, y) and where on it, within maxDistance; null when none is.
export function nearestSegment(vertices, closed, x, y, maxDistance) {
  let best = null;
  const steps = 48;
  for (let k = 0; k < segmentCount(vertices, closed); k++) {
    const points = segmentPoints(vertices, k);
    for (let i = 0; i <= steps; i++) {
      const t = i / steps;
      const p = cubicPoint(points, t);
      const d = Math.hypot(p[0] - x, p[1] - y);
      if (d <= maxDistance && (!best || d < best.distance)) best = { segment: k, t, distance: d };
    }
  }
  if (best) {
    // Refine t around the best sample.
    const points = segmentPoints(vertices, best.segment);
    let lo = Math.max(0, best.t - 1 / steps);
    let hi = Math.min(1, best.t + 1 / steps);
    for (let i = 0; i < 30; i++) {
      const m1 = lo + (hi - lo) / 3;
      const m2 = hi - (hi - lo) / 3;
      const d1 = Math.hypot(...cubicPoint(points, m1).map((c, j) => c - [x, y][j]));
      const d2 = Math.hypot(...cubicPoint(points, m2).map((c, j) => c - [x, y][j]));
      if (d1 < d2) hi = m2;
      else lo = m1;
    }
    best.t = (lo + hi) / 2;
  }
  return best;
}

// Adds the shape to a canvas path.
export function tracePath(ctx, vertices, closed, toScreen) {
  if (vertices.length === 0) return;
  const [sx, sy] = toScreen(vertices[0].x, vertices[0].y);
  ctx.moveTo(sx, sy);
  for (let k = 0; k < segmentCount(vertices, closed); k++) {
    const [, p1, p2, p3] = segmentPoints(vertices, k).map((p) => toScreen(p[0], p[1]));
    ctx.bezierCurveTo(p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]);
  }
  if (closed) ctx.closePath();
}

// Linear interpolation of two shapes with the same vertex count.
export function blendVertices(a, b, u) {
  return a.map((va, i) => {
    const vb = b[i];
    const mix = (p, q) => p + (q - p) * u;
    return vertex(mix(va.x, vb.x), mix(va.y, vb.y), mix(va.ix, vb.ix), mix(va.iy, vb.iy), mix(va.ox, vb.ox), mix(va.oy, vb.oy));
  });
}

export function pointInShape(ctx, vertices, closed, x, y) {
  if (!closed || vertices.length < 3) return false;
  ctx.beginPath();
  tracePath(ctx, vertices, true, (px, py) => [px, py]);
  return ctx.isPointInPath(x, y, 'nonzero');
}
