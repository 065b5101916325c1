// The packages as the page shows them. Everything that comes from a file
// (names, facts, titles, messages) goes in as text, never as markup.

let uid = 0;

export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name === 'text') node.textContent = value;
    else if (name === 'className') node.className = value;
    else node.setAttribute(name, value === true ? '' : value);
  }
  node.append(...children.filter(Boolean));
  return node;
}

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);
const folderOf = (path) => path.slice(0, path.lastIndexOf('/') + 1);

function number(label, value, min, max, step = 1) {
  const id = `f${++uid}`;
  const input = el('input', { id, type: 'number', min, max, step, value, inputmode: 'numeric' });
  return { input, field: el('span', { className: 'field' }, el('label', { for: id, text: label }), input) };
}

function moduleElement(info, index) {
  const headingId = `m${++uid}`;
  const button = (text, action) => el('button', { type: 'button', 'data-action': action, text });
  const select = el('select', { id: `f${++uid}` }, el('option', { value: '0', text: 'Section 0' }));
  const loops = number('Loops', 1, 1, 1000);
  const fade = number('Fade (s)', 0, 0, 60, 0.5);
  const buttons = {
    play: button('Play', 'play'),
    stop: button('Stop', 'stop'),
    restart: button('Restart', 'restart'),
    save: button('Save', 'save'),
    wav: button('Render WAV', 'render'),
    flac: button('Render FLAC', 'render'),
  };
  const sections = el('ol', { className: 'sections', 'aria-label': 'Sections' },
    el('li', { className: 'pending', text: 'Timing its sections…' }));
  const about = el('p', { className: 'about' });
  const status = el('p', { className: 'module-status' });
  const element = el('article', { className: 'module', 'data-module': index, 'aria-labelledby': headingId },
    el('h3', { id: headingId, text: info.fileName || info.name || `Module ${index}` }),
    el('div', { className: 'module-body' },
      el('pre', { className: 'facts', text: info.facts }),
      el('div', { className: 'module-side' },
        about,
        sections,
        el('div', { className: 'choices' },
          el('span', { className: 'field' }, el('label', { for: select.id, text: 'Section' }), select),
          loops.field, fade.field),
        el('div', { className: 'buttons', role: 'group', 'aria-label': 'Playback' },
          buttons.play, buttons.stop, buttons.restart),
        el('div', { className: 'buttons', role: 'group', 'aria-label': 'Files' },
          buttons.save, buttons.wav, buttons.flac),
        status)));
  return { index, info, element, select, loops: loops.input, fade: fade.input, buttons, sections, about, status, lastPlay: null };
}

// One opened file: its modules, or what is wrong with it (and then still
// whatever modules it did list).
export function packageView(path, result) {
  const modules = (result.modules || []).map((info, i) => moduleElement(info, i + 1));
  const headingId = `p${++uid}`;
  const element = el('section', { className: 'package', 'data-package': baseName(path), 'data-path': path, 'aria-labelledby': headingId },
    el('header', {},
      el('h2', { id: headingId, text: baseName(path) }),
      folderOf(path) && el('span', { className: 'folder', text: folderOf(path) }),
      result.version !== null && result.version !== undefined &&
        el('span', { className: 'version', text: `Version ${result.version}` })),
    result.error && el('p', { className: 'error', 'data-error': true, role: 'alert', text: result.error }),
    result.note && el('p', { className: 'note', text: result.note }),
    ...modules.map((m) => m.element));
  return { path, element, modules };
}

export function showSections(module, result) {
  module.sections.replaceChildren();
  if (result.error) {
    module.sections.remove();
    module.about.after(el('p', { className: 'error', 'data-error': true, text: result.error }));
    module.sections = el('ol');
    return;
  }
  const channels = result.channels === 1 ? '1 channel' : `${result.channels} channels`;
  module.about.textContent = [result.title && `“${result.title}”`, result.format, channels].filter(Boolean).join(' · ');
  const sections = result.sections || [];
  if (sections.length === 0) {
    module.sections.append(el('li', { className: 'pending', text: 'No sections' }));
    return;
  }
  const chosen = Number(module.select.value);
  module.select.replaceChildren();
  for (const [number, section] of sections.entries()) {
    const text = `Section ${number} · order ${section.order} · ${section.duration}`;
    module.sections.append(el('li', { 'data-section': number, text }));
    module.select.append(el('option', { value: number, text: `Section ${number} (${section.duration})` }));
  }
  module.select.value = String(chosen < sections.length ? chosen : 0);
}
