// The server's API. The token travels in a cookie that the server set when the page was
// first opened; every call is same-origin.

async function failure(response) {
  let message = `${response.status} ${response.statusText}`;
  try {
    const body = await response.json();
    if (body.error) message = body.error;
  } catch (ignored) {
    // not JSON: keep the status line
  }
  const error = new Error(message);
  error.status = response.status;
  return error;
}

async function json(url, options) {
  const response = await fetch(url, options);
  if (!response.ok) throw await failure(response);
  return response.json();
}

export function fetchState() {
  return json('/api/state');
}

export function fetchPanel() {
  return json('/api/panel');
}

function image(response, bytes) {
  return {
    width: Number(response.headers.get('X-Halvex-Width')),
    height: Number(response.headers.get('X-Halvex-Height')),
    rgba: new Uint8ClampedArray(bytes),
  };
}

export async function fetchFrame(frame) {
  const response = await fetch(`/api/frame?frame=${frame}`);
  if (!response.ok) throw await failure(response);
  return image(response, await response.arrayBuffer());
}

// null when a newer edit superseded this render.
export async function render(document, frame, downsample) {
  const response = await fetch(`/api/render?frame=${frame}&downsample=${downsample}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(document),
  });
  if (response.status === 409) return null;
  if (!response.ok) throw await failure(response);
  const result = image(response, await response.arrayBuffer());
  result.milliseconds = Number(response.headers.get('X-Halvex-Render-Ms'));
  result.keyed = response.headers.get('X-Halvex-Keyed') === '1';
  // Why nothing was keyed, and what else render would say (values clamped for the key).
  result.notKeyed = decodeURIComponent(response.headers.get('X-Halvex-Not-Keyed') || '');
  const notes = decodeURIComponent(response.headers.get('X-Halvex-Notes') || '');
  result.notes = notes ? notes.split('\n') : [];
  const disabled = response.headers.get('X-Halvex-Disabled') || '';
  result.disabled = new Set(disabled ? disabled.split(',').map(Number) : []);
  return result;
}

export function save(document) {
  return json('/api/save', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(document),
  });
}

export async function exportSvg(document, frame) {
  const response = await fetch(`/api/export-svg?frame=${frame}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(document),
  });
  if (!response.ok) throw await failure(response);
  return response.blob();
}
