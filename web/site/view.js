// The packages as the page shows them. Everything that comes from a file
// (names, facts, titles, messages) goes in as text, never as markup.
import { renderControls } from './render-controls.js';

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

// A thousand packages make thousands of elements: each module's are cloned
// from one made once, far quicker than made one by one.
let modulePrototype = null;
function prototypeModule() {
  const button = (text, action) => el('button', { type: 'button', 'data-action': action, text });
  const field = (label, control) => el('span', { className: 'field' }, el('label', { text: label }), control);
  const number = (label, value, min, max, step) =>
    field(label, el('input', { type: 'number', min, max, step, value, inputmode: 'numeric' }));
  return el('article', { className: 'module' },
    el('h3'),
    el('div', { className: 'module-body' },
      el('pre', { className: 'facts' }),
      el('div', { className: 'module-side' },
        el('p', { className: 'about' }),
        el('ol', { className: 'sections', 'aria-label': 'Sections' },
          el('li', { className: 'pending', text: 'Timing its sections…' })),
        el('div', { className: 'choices' },
          field('Section', el('select', {}, el('option', { value: '0', text: 'Section 0' }))),
          // umxtool render's defaults: once through, no fade.
          number('Loops', 1, 1, 1000, 1),
          number('Fade (s)', 0, 0, 60, 0.5)),
        el('div', { className: 'buttons', role: 'group', 'aria-label': 'Playback' },
          button('Play', 'play'), button('Stop', 'stop'), button('Restart', 'restart')),
        el('div', { className: 'buttons', role: 'group', 'aria-label': 'Files' },
          button('Save', 'save'),
          ...renderControls(el)),
        el('p', { className: 'module-status' }))));
}

function moduleElement(info, index) {
  modulePrototype ||= prototypeModule();
  const element = modulePrototype.cloneNode(true);
  const heading = element.querySelector('h3');
  heading.id = `m${++uid}`;
  heading.textContent = info.fileName || info.name || `Module ${index}`;
  element.dataset.module = index;
  element.setAttribute('aria-labelledby', heading.id);
  element.querySelector('.facts').textContent = info.facts;
  // Each label names its control alone: wrapped round it, the label would
  // lend it the control's own text too ("Loops 1").
  for (const label of element.querySelectorAll('label')) {
    label.htmlFor = label.nextElementSibling.id = `f${++uid}`;
  }
  const [loops, fade] = element.querySelectorAll('input');
  // A music object without its module (a dedicated server's copy of a
  // package) has nothing to play, save or render: the core's reason instead.
  if (info.empty) {
    for (const part of element.querySelectorAll('.sections, .choices, .buttons')) part.remove();
    element.querySelector('.about').after(el('p', { className: 'error', 'data-error': true, text: info.empty }));
  }
  return {
    index, info, element, loops, fade, lastPlay: null,
    select: element.querySelector('select'),
    sections: element.querySelector('.sections'),
    about: element.querySelector('.about'),
    status: element.querySelector('.module-status'),
  };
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
    result.error && el('p', { className: 'error', 'data-error': true, text: result.error }),
    ...modules.map((m) => m.element));
  return { path, element, modules };
}

// The sections as the core timed them, or why it could not, in place of
// whatever was shown before.
export function showSections(module, result) {
  module.sections.replaceChildren();
  module.failure?.remove();
  module.failure = null;
  if (result.error) {
    module.sections.hidden = true;
    module.failure = el('p', { className: 'error', 'data-error': true, text: result.error });
    module.about.after(module.failure);
    return;
  }
  module.sections.hidden = false;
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
    // Each section is a button that plays it: the list is where one is
    // found, and a click should be all it takes to hear it.
    const text = `Section ${number} · order ${section.order} · ${section.duration}`;
    module.sections.append(el('li', {},
      el('button', { type: 'button', className: 'section', 'data-action': 'section', 'data-section': number, text })));
    module.select.append(el('option', { value: number, text: `Section ${number} (${section.duration})` }));
  }
  module.select.value = String(chosen < sections.length ? chosen : 0);
  showPlayedIn(module);
}

// Under each section, the maps that play it (module.plays: section number
// -> its text), in place of what was shown before; the section's button is
// described by it, for a screen reader reads it with the button.
export function showPlayedIn(module) {
  for (const line of module.sections.querySelectorAll('.played-in')) line.remove();
  for (const button of module.sections.querySelectorAll('[data-section]')) {
    const text = module.plays && module.plays.get(Number(button.dataset.section));
    if (!text) {
      button.removeAttribute('aria-describedby');
      continue;
    }
    const line = el('p', { className: 'played-in', id: `i${++uid}`, 'data-played-in': button.dataset.section, text });
    button.setAttribute('aria-describedby', line.id);
    button.after(line);
  }
}
