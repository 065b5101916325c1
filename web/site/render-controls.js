// A module's render form: the format, Render, and while a render runs its
// progress and Cancel. The render itself runs in render-worker.js
// (render-client.js); the core checks what is asked and words every refusal.
import { RenderClient } from './render-client.js';

const FORMATS = [['wav', 'WAV'], ['flac', 'FLAC'], ['ogg', 'Ogg Vorbis'], ['opus', 'Opus'], ['mp3', 'MP3']];

// The elements, made once for the module that every other is cloned from.
// `el` is view.js's; the label is tied to its select as the others are.
export function renderControls(el) {
  return [
    el('span', { className: 'field' },
      el('label', { text: 'Format' }),
      el('select', { 'data-render': 'format' }, ...FORMATS.map(([value, text]) => el('option', { value, text })))),
    el('button', { type: 'button', 'data-action': 'render', text: 'Render' }),
    el('progress', { 'data-render': 'progress', max: 1, value: 0, hidden: true, 'aria-label': 'Rendered' }),
    el('button', { type: 'button', 'data-action': 'cancel', hidden: true, text: 'Cancel' }),
  ];
}

const renders = new RenderClient();
const running = new WeakMap();   // module element -> its request under way

const part = (element, name) => element.querySelector(`[data-render="${name}"]`);
const cancelButton = (element) => element.querySelector('button[data-action="cancel"]');

function showRunning(element, button, on) {
  button.disabled = on;
  const progress = part(element, 'progress');
  progress.hidden = !on;
  progress.value = 0;
  cancelButton(element).hidden = !on;
}

// Renders the module's chosen section as its form asks; the reply is the
// worker's ({name, bytes, note}, {error} or {cancelled}). Loops, fade and
// format go to the core as they are: it refuses in the page's words what
// it cannot render.
export async function render({ element, request }, button) {
  const format = part(element, 'format').value;
  const job = { ...request, format };
  running.set(element, job);
  showRunning(element, button, true);
  try {
    return await renders.render(job, (share) => { part(element, 'progress').value = share; });
  } finally {
    running.delete(element);
    showRunning(element, button, false);
  }
}

export function cancel(element) {
  const job = running.get(element);
  if (job) renders.cancel(job);
}
