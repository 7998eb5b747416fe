// The frame on the canvas: zoom around the pointer, pan, fit; pixels drawn sharp.
export class Viewport {
  constructor(canvas) {
    this.canvas = canvas;
    this.zoom = 1;
    this.panX = 0;  // screen position of image pixel (0, 0), in CSS pixels
    this.panY = 0;
    this.imageWidth = 1;
    this.imageHeight = 1;
  }

  resize() {
    const ratio = window.devicePixelRatio || 1;
    const { clientWidth, clientHeight } = this.canvas;
    this.canvas.width = Math.max(1, Math.round(clientWidth * ratio));
    this.canvas.height = Math.max(1, Math.round(clientHeight * ratio));
  }

  fit() {
    const { clientWidth, clientHeight } = this.canvas;
    const margin = 24;
    this.zoom = Math.min((clientWidth - margin) / this.imageWidth, (clientHeight - margin) / this.imageHeight);
    if (!(this.zoom > 0)) this.zoom = 1;
    this.panX = (clientWidth - this.imageWidth * this.zoom) / 2;
    this.panY = (clientHeight - this.imageHeight * this.zoom) / 2;
  }

  toScreen(x, y) {
    return [this.panX + x * this.zoom, this.panY + y * this.zoom];
  }

  toImage(sx, sy) {
    return [(sx - this.panX) / this.zoom, (sy - this.panY) / this.zoom];
  }

  zoomAt(sx, sy, factor) {
    const [ix, iy] = this.toImage(sx, sy);
    this.zoom = Math.min(64, Math.max(1 / 64, this.zoom * factor));
    this.panX = sx - ix * this.zoom;
    this.panY = sy - iy * this.zoom;
  }

  panBy(dx, dy) {
    this.panX += dx;
    this.panY += dy;
  }

  // The proxy factor that fits the view: one render pixel to about one screen pixel.
  proxyFactor() {
    const ratio = window.devicePixelRatio || 1;
    return Math.max(1, Math.min(64, Math.round(1 / (this.zoom * ratio))));
  }

  // A 2D context in CSS pixels, image smoothing off so that zoomed pixels stay square.
  context() {
    const ctx = this.canvas.getContext('2d');
    const ratio = window.devicePixelRatio || 1;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.imageSmoothingEnabled = false;
    return ctx;
  }
}
