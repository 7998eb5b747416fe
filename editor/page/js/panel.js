// The side panels: the module's parameters as it declares them (grouped, with their ranges,
// enabled as its panel update says) and the list of masks with their look and role.

// The row as `halvex-key params` lists it: kind, default and range.
function rangeText(row) {
  const range = row.range_text ? `, range ${row.range_text}` : '';
  return `${row.kind}, default ${row.default_text}${range}`;
}

function roundTo(value, digits) {
  return Number(value.toFixed(digits));
}

// The role names a mask can take, from the path parameters of the panel.
export function roleLabel(row) {
  const groups = row.groups || [];
  if (row.name === 'Foreground (Inside)') return 'Inside 1';
  if (row.name === 'Background (Outside)') return 'Outside 1';
  let m = /^Foreground (\d+)$/.exec(row.name);
  if (m) return `Inside ${m[1]}`;
  m = /^Background (\d+)$/.exec(row.name);
  if (m) return `Outside ${m[1]}`;
  const slot = groups.map((g) => /^Cleanup (\d+)$/.exec(g)).find(Boolean);
  if (slot && groups.includes('Cleanup Foreground')) return `Cleanup foreground ${slot[1]}`;
  if (slot && groups.includes('Cleanup Background')) return `Cleanup background ${slot[1]}`;
  return row.qualified;
}

export class ParamPanel {
  // handlers: change(row, value, final) for every change; final is false while a slider moves.
  constructor(container, model, handlers) {
    this.container = container;
    this.model = model;
    this.handlers = handlers;
    this.controls = new Map();  // index -> { element, set(value), inputs }
    this.build();
  }

  build() {
    const stack = [this.container];
    this.container.textContent = '';
    for (const row of this.model.panel) {
      const parent = stack[stack.length - 1];
      if (row.kind === 'group') {
        const details = document.createElement('details');
        details.open = !row.collapsed;
        const summary = document.createElement('summary');
        summary.textContent = row.name;
        const rows = document.createElement('div');
        rows.className = 'rows';
        details.append(summary, rows);
        parent.append(details);
        stack.push(rows);
        this.controls.set(row.index, { element: details, set() {}, inputs: [] });
        continue;
      }
      if (row.kind === 'group end') {
        if (stack.length > 1) stack.pop();
        continue;
      }
      const control = this.makeControl(row);
      if (control) {
        parent.append(control.element);
        this.controls.set(row.index, control);
      }
    }
  }

  makeControl(row) {
    const element = document.createElement('div');
    element.className = `param ${row.kind}`;
    element.dataset.name = row.qualified;
    element.title = `${row.qualified}: ${rangeText(row)}`;
    const label = document.createElement('label');
    if (row.kind === 'slider') {
      label.textContent = row.name;
      const scale = row.percent ? 100 : 1;
      const digits = Math.max(row.precision, 3);
      const slider = document.createElement('input');
      slider.type = 'range';
      slider.min = row.slider_min * scale;
      slider.max = row.slider_max * scale;
      slider.step = Math.min(Math.pow(10, -row.precision), (row.slider_max - row.slider_min) * scale / 100);
      const number = document.createElement('input');
      number.type = 'number';
      number.step = 'any';
      number.min = row.min * scale;
      number.max = row.max * scale;
      number.setAttribute('aria-label', row.qualified);
      const set = (value) => {
        slider.value = value * scale;
        number.value = roundTo(value * scale, digits);
      };
      slider.addEventListener('input', () => {
        const value = roundTo(Number(slider.value) / scale, digits + 2);
        number.value = roundTo(value * scale, digits);
        this.handlers.change(row, value, false);
      });
      slider.addEventListener('change', () => this.handlers.change(row, roundTo(Number(slider.value) / scale, digits + 2), true));
      number.addEventListener('change', () => {
        const typed = Number(number.value);
        if (number.value === '' || !Number.isFinite(typed) || typed < row.min * scale || typed > row.max * scale) {
          this.handlers.refuse(`${row.qualified}: ${number.value} is outside its range ${row.min * scale} .. ${row.max * scale}`);
          set(this.model.values[row.index]);
          return;
        }
        const value = scale === 1 ? typed : roundTo(typed / scale, 12);
        slider.value = value * scale;
        this.handlers.change(row, value, true);
      });
      element.append(label, slider, number);
      return { element, set, inputs: [slider, number] };
    }
    if (row.kind === 'checkbox') {
      const box = document.createElement('input');
      box.type = 'checkbox';
      label.append(box, document.createTextNode(row.name));
      box.addEventListener('change', () => this.handlers.change(row, box.checked, true));
      element.append(label);
      return { element, set: (value) => { box.checked = !!value; }, inputs: [box] };
    }
    if (row.kind === 'path') {
      label.textContent = row.name === 'Path' ? `Path (${roleLabel(row)})` : row.name;
      const select = document.createElement('select');
      select.setAttribute('aria-label', row.qualified);
      select.addEventListener('change', () => this.handlers.change(row, Number(select.value), true));
      element.append(label, select);
      const set = (value) => {
        select.textContent = '';
        select.append(new Option('none', '0'));
        for (const mask of this.model.masks) select.append(new Option(mask.name, String(mask.id)));
        select.value = String(value || 0);
      };
      return { element, set, inputs: [select] };
    }
    return null;
  }

  refresh() {
    for (const row of this.model.panel) {
      const control = this.controls.get(row.index);
      if (control && row.index in this.model.values) control.set(this.model.values[row.index]);
    }
  }

  setDisabled(disabled) {
    for (const [index, control] of this.controls) {
      const off = disabled.has(index);
      control.element.classList.toggle('disabled', off);
      for (const input of control.inputs) input.disabled = off;
    }
  }
}

export class MaskList {
  // handlers: select(id), change(mask, what, value)
  constructor(list, model, handlers) {
    this.list = list;
    this.model = model;
    this.handlers = handlers;
  }

  markSelected(id) {
    const index = this.model.masks.findIndex((m) => m.id === id);
    [...this.list.children].forEach((item, i) => item.classList.toggle('selected', i === index));
  }

  refresh(selectedId, frame) {
    this.list.textContent = '';
    const roles = this.model.pathRows();
    for (const mask of this.model.masks) {
      const item = document.createElement('li');
      item.dataset.mask = mask.name;
      item.classList.toggle('selected', mask.id === selectedId);
      const visible = document.createElement('input');
      visible.type = 'checkbox';
      visible.checked = mask.visible;
      visible.title = 'Shown on the frame';
      visible.addEventListener('change', () => this.handlers.change(mask, 'visible', visible.checked));
      const color = document.createElement('input');
      color.type = 'color';
      color.value = mask.color;
      color.title = 'Colour of its outline';
      color.addEventListener('change', () => this.handlers.change(mask, 'color', color.value));
      const name = document.createElement('input');
      name.className = 'name';
      name.value = mask.name;
      name.setAttribute('aria-label', 'Mask name');
      name.addEventListener('change', () => this.handlers.change(mask, 'name', name.value));
      const kind = document.createElement('span');
      kind.className = 'shape-kind';
      const keyed = mask.keyed ? `, ${mask.keys.length} key${mask.keys.length === 1 ? '' : 's'}` : '';
      const atFrame = mask.keyed && mask.keys.some((k) => k.frame === frame) ? ' ◆' : '';
      kind.textContent = `${mask.closed ? 'closed' : 'open'}${keyed}${atFrame}`;
      const role = document.createElement('select');
      role.className = 'role';
      role.setAttribute('aria-label', `Role of ${mask.name}`);
      role.append(new Option('no role', '0'));
      for (const row of roles) role.append(new Option(roleLabel(row), String(row.index)));
      const current = this.model.rolesOf(mask.id)[0];
      role.value = current ? String(current.index) : '0';
      role.addEventListener('change', () => this.handlers.change(mask, 'role', Number(role.value)));
      item.addEventListener('pointerdown', () => {
        this.handlers.select(mask.id);
        this.markSelected(mask.id);
      });
      item.append(visible, color, name, kind, role);
      this.list.append(item);
    }
  }
}
