// halvex-key edit in a real browser: Debian's Chromium, driven by playwright-core. Each test
// starts the real program on a plate, works the page with the mouse and the keyboard as a
// user would, and checks the pixels the module rendered; what the page saves must render
// byte for byte the same from the command line.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run this through tests/editor/browser/run.sh)`);
  return value;
};
const program = env('HALVEX_KEY');
const modulePath = env('HALVEX_MODULE');
const source = env('HALVEX_SOURCE_DIR');
const work = env('HALVEX_WORK');
const chromiumPath = env('HALVEX_CHROMIUM');
const { chromium } = createRequire(path.join(env('HALVEX_NODE_MODULES'), 'index.js'))('playwright-core');

const plate = path.join(source, 'examples', 'plate.png');
const INSIDE = [[125, 75], [195, 75], [195, 165], [125, 165]];
const OUTSIDE = [[40, 5], [280, 5], [280, 230], [40, 230]];

let browser;

before(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
});

// Starts halvex-key edit and resolves with its address once it printed it.
function startEditor(args, cwd = work) {
  const child = spawn(program, ['--module', modulePath, 'edit', ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`halvex-key edit printed no address: ${output}`)), 30000);
    const read = (chunk) => {
      output += chunk;
      const match = /open (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({
          url: match[1],
          port: Number(match[2]),
          token: match[3],
          output: () => output,
          // Ctrl+C, as a user stops it: a clean exit.
          async stop() {
            child.kill('SIGINT');
            return exited;
          },
        });
      }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.on('exit', (code) => reject(new Error(`halvex-key edit ended (${code}): ${output}`)));
  });
}

async function openPage(editor) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  await page.goto(editor.url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  return page;
}

const idle = (page) => page.evaluate(() => window.halvexEditor.idle());

async function client(page, x, y) {
  return page.evaluate(([ix, iy]) => window.halvexEditor.imageToClient(ix, iy), [x, y]);
}

// Draws a closed polygon with the pen: a click per corner, then a click on the first vertex.
async function drawPolygon(page, points) {
  await page.keyboard.press('p');
  for (const [x, y] of points) {
    const [cx, cy] = await client(page, x, y);
    await page.mouse.click(cx, cy);
  }
  const [fx, fy] = await client(page, points[0][0], points[0][1]);
  await page.mouse.click(fx, fy);
  await page.keyboard.press('v');
  await idle(page);
}

async function dragVertex(page, from, to, steps = 8) {
  const [sx, sy] = await client(page, from[0], from[1]);
  const [ex, ey] = await client(page, to[0], to[1]);
  await page.mouse.move(sx, sy);
  await page.mouse.down();
  await page.mouse.move(ex, ey, { steps });
  await page.mouse.up();
  await idle(page);
}

// The last render the page shows, as its bytes' digest and its alpha at image positions.
async function lastRender(page, points = []) {
  return page.evaluate((where) => {
    const r = window.halvexEditor.lastRender;
    const scale = r.width / window.halvexEditor.plate.width;
    const alpha = where.map(([x, y]) => r.rgba[(Math.floor(y * scale) * r.width + Math.floor(x * scale)) * 4 + 3]);
    return { width: r.width, height: r.height, factor: r.factor, keyed: r.keyed, bytes: Array.from(r.rgba), alpha };
  }, points);
}

const digest = (bytes) => createHash('sha256').update(Buffer.from(bytes)).digest('hex');

// The matte as the page draws it in view 2, read off the canvas.
async function matteOnCanvas(page, x, y) {
  await page.keyboard.press('2');
  const [cx, cy] = await client(page, x + 0.5, y + 0.5);
  return page.evaluate(([px, py]) => {
    const canvas = document.getElementById('canvas');
    const rect = canvas.getBoundingClientRect();
    const ratio = canvas.width / rect.width;
    const data = canvas.getContext('2d').getImageData(Math.floor((px - rect.left) * ratio), Math.floor((py - rect.top) * ratio), 1, 1).data;
    return data[0];
  }, [cx, cy]);
}

async function renderFile(page) {
  const base64 = await page.evaluate(async () => {
    const response = await fetch('/api/render-file');
    if (!response.ok) throw new Error(await response.text());
    const bytes = new Uint8Array(await response.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

function renderFromCommandLine(args) {
  execFileSync(program, ['--module', modulePath, 'render', ...args, '--quiet'], { cwd: work, stdio: 'pipe' });
}

test('draw, drag, undo, feather, save: the command line renders the same bytes', async () => {
  // As a new user runs it, in the plate's folder.
  fs.copyFileSync(plate, path.join(work, 'plate.png'));
  const paths = path.join(work, 'my.json');
  const editor = await startEditor(['plate.png', '--paths', 'my.json']);
  const page = await openPage(editor);
  try {
    await drawPolygon(page, INSIDE);
    await drawPolygon(page, OUTSIDE);
    const probes = [[160, 120], [10, 120], [60, 120]];
    const drawn = await lastRender(page, probes);
    assert.equal(drawn.keyed, true, 'an inside and an outside path key the plate');
    assert.equal(drawn.factor, 1);
    assert.deepEqual(drawn.alpha.slice(0, 2), [255, 0], 'opaque inside the inside path, clear outside the outside one');
    assert.equal(await matteOnCanvas(page, 160, 120), 255, 'the matte view shows the foreground white');
    assert.equal(await matteOnCanvas(page, 10, 120), 0, 'and the background black');

    await dragVertex(page, [40, 230], [100, 200]);
    const dragged = await lastRender(page, probes);
    assert.equal(dragged.factor, 1, 'a full-resolution render follows the release');
    assert.notEqual(digest(dragged.bytes), digest(drawn.bytes), 'moving a vertex changes the matte');

    await page.keyboard.press('Control+z');
    await idle(page);
    const undone = await lastRender(page);
    assert.equal(digest(undone.bytes), digest(drawn.bytes), 'undo restores the pixels exactly');
    await page.keyboard.press('Control+Shift+z');
    await idle(page);
    assert.equal(digest((await lastRender(page)).bytes), digest(dragged.bytes), 'redo brings the drag back');

    const feather = page.locator('.param[data-name="Edge Feather"] input[type=number]');
    await feather.fill('3');
    await feather.press('Enter');
    await idle(page);
    const feathered = await lastRender(page);
    assert.notEqual(digest(feathered.bytes), digest(dragged.bytes), '"Edge Feather" changes the matte');

    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => /^Saved/.test(document.getElementById('status').textContent));
    const saved = JSON.parse(fs.readFileSync(paths, 'utf8'));
    assert.equal(saved.masks.length, 2);
    assert.equal(saved.params['Edge Feather'], 3);

    const fromPage = await renderFile(page);
    const output = path.join(work, 'cli.png');
    renderFromCommandLine(['plate.png', '--paths', 'my.json', '-o', output]);
    assert.ok(fromPage.equals(fs.readFileSync(output)), 'the page\'s full-resolution render and render of the saved file are the same bytes');

    const command = await page.textContent('#command');
    assert.equal(command, 'halvex-key render plate.png --paths my.json -o result.png');

    await page.click('#views button[data-view="result"]');
    await page.evaluate(() => window.halvexEditor.tools.select(window.halvexEditor.model.masks[1].id, 1));
    const screenshot = process.env.HALVEX_SCREENSHOT || path.join(work, 'editor.png');
    await page.screenshot({ path: screenshot });
    console.log(`screenshot: ${screenshot}`);
  } finally {
    await page.close();
    const stopped = await editor.stop();
    assert.ok(stopped.signal === 'SIGINT' || stopped.code === 130, `Ctrl+C ends halvex-key edit: ${JSON.stringify(stopped)} ${editor.output()}`);
  }
  assert.equal(JSON.parse(fs.readFileSync(paths, 'utf8')).params['Edge Feather'], 3, 'the save outlives the server');
  assert.deepEqual(fs.readdirSync(work).filter((name) => name.includes('saving')), [], 'no half-written save is left');
});

test('a mask keyed on frames 1 and 3 is interpolated on frame 2, as render does', async () => {
  const folder = path.join(work, 'sequence');
  fs.mkdirSync(folder, { recursive: true });
  for (const frame of [1, 2, 3]) fs.copyFileSync(plate, path.join(folder, `plate.000${frame}.png`));
  const pattern = path.join(folder, 'plate.####.png');
  const paths = path.join(folder, 'keys.json');
  const editor = await startEditor([pattern, '--frames', '1-3', '--paths', paths]);
  const page = await openPage(editor);
  const setFrame = async (index) => {
    await page.locator('#frame-slider').fill(String(index));
    await idle(page);
  };
  try {
    await drawPolygon(page, INSIDE);
    await drawPolygon(page, OUTSIDE);
    // Key the inside mask on frame 1, then drag it 20 pixels right on frame 3.
    await page.locator('#mask-list li').first().dispatchEvent('pointerdown');
    await page.click('#add-key');
    await setFrame(2);
    const [sx, sy] = await client(page, 160, 120);
    const [ex, ey] = await client(page, 180, 120);
    await page.mouse.move(sx, sy);
    await page.mouse.down();
    await page.mouse.move(ex, ey, { steps: 5 });
    await page.mouse.up();
    await idle(page);
    const keys = await page.evaluate(() => window.halvexEditor.model.masks[0].keys.map((k) => [k.frame, k.vertices[0].x]));
    assert.deepEqual(keys.map((k) => k[0]), [1, 3], 'keys on frames 1 and 3');
    assert.ok(Math.abs(keys[1][1] - keys[0][1] - 20) < 0.5, `moved 20 pixels on frame 3: ${JSON.stringify(keys)}`);

    await setFrame(1);
    await page.waitForFunction(() => window.halvexEditor.lastRender.frame === 2);
    const between = await page.evaluate(() => {
      const app = window.halvexEditor;
      return { keys: app.model.masks[0].keys.length, x: app.shapeOf(app.model.masks[0])[0].x };
    });
    assert.equal(between.keys, 2, 'showing frame 2 adds no key');
    assert.ok(Math.abs(between.x - (keys[0][1] + keys[1][1]) / 2) < 1e-9, 'frame 2 lies halfway between the keys');

    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => /^Saved/.test(document.getElementById('status').textContent));
    const fromPage = await renderFile(page);
    renderFromCommandLine([pattern, '--paths', paths, '--frames', '2', '-o', path.join(folder, 'out.####.png')]);
    assert.ok(fromPage.equals(fs.readFileSync(path.join(folder, 'out.0002.png'))),
      'frame 2 between the keys renders the same bytes in the page and from the command line');
    const saved = JSON.parse(fs.readFileSync(paths, 'utf8'));
    assert.deepEqual(saved.masks[0].keys.map((k) => k.frame), [1, 3]);
  } finally {
    await page.close();
    await editor.stop();
  }
});

test('drag-to-preview time on a 1920 x 1080 plate (measured, not asserted)', async () => {
  const hd = path.join(work, 'hd.png');
  execFileSync('oiiotool', [plate, '--resize', '1920x1080', '-o', hd]);
  const sx = 1920 / 320;
  const sy = 1080 / 240;
  const scaled = (points) => points.map(([x, y]) => [x * sx, y * sy]);
  const paths = path.join(work, 'hd.json');
  fs.writeFileSync(paths, JSON.stringify({
    masks: [
      { name: 'inside', closed: true, points: scaled(INSIDE) },
      { name: 'outside', closed: true, points: scaled(OUTSIDE) },
    ],
  }));
  const editor = await startEditor([hd, '--paths', paths]);
  const page = await openPage(editor);
  try {
    const [vx, vy] = scaled([OUTSIDE[2]])[0];
    const [cx, cy] = await client(page, vx, vy);
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    const times = [];
    for (let i = 1; i <= 25; i++) {
      const before = await page.evaluate(() => window.halvexEditor.stats.dragToPreview.length);
      await page.mouse.move(cx - i * 4, cy - i * 3);
      await page.waitForFunction((n) => window.halvexEditor.stats.dragToPreview.length > n, before, { timeout: 20000 });
      times.push(await page.evaluate(() => window.halvexEditor.stats.dragToPreview.at(-1)));
    }
    const proxy = await page.evaluate(() => window.halvexEditor.lastRender);
    await page.mouse.up();
    await idle(page);
    const full = await page.evaluate(() => window.halvexEditor.lastRender);
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    console.log(`drag-to-preview on 1920x1080 (proxy ${proxy.width}x${proxy.height}, 1/${proxy.factor}): ` +
      `median ${median.toFixed(1)} ms, fastest ${times[0].toFixed(1)} ms, slowest ${times.at(-1).toFixed(1)} ms ` +
      `over ${times.length} moves; render alone ${proxy.ms.toFixed(1)} ms; ` +
      `full resolution on release: render ${full.ms.toFixed(1)} ms`);
    assert.equal(full.factor, 1);
    assert.ok(proxy.factor > 1, 'a proxy while dragging');
  } finally {
    await page.close();
    await editor.stop();
  }
});
