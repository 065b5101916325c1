// The maps opened (.unr, .dx): which music each plays and what it lacks,
// as the core read them, in a view of their own; and, for the list, which
// maps play each section of a package. Everything from a file (titles,
// names, messages) goes in as text, never as markup.
import { el } from './view.js';

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const isMap = (name) => /\.(unr|dx)$/i.test(name);

// "TITLE (FILE)", or the file's name where the map has no title: how a map
// is named where it plays something, as umxtool rip's comments name it.
export const placeName = ({ map, title }) => (title ? `${title} (${baseName(map)})` : baseName(map));

let uid = 0;

// A song as a line: what the map names, where it was found (music kept in
// the map is found in the map itself), what is wrong with it.
function songText(song, mapPath) {
  const named = `${song.package}.${song.name}, section ${song.section}`;
  if (!song.path) return `${named} · ${song.problem}`;
  const where = song.path === mapPath ? 'in the map' : song.path;
  return `${named} · ${where}` + (song.problem ? ` · ${song.problem}` : '');
}

// What an event does besides its song, as umxtool maps says it.
function eventDetails(event) {
  const details = [event.transition, event.silence && 'silence', event.onceOnly && 'once only',
    event.allPlayers && 'all players'].filter(Boolean);
  return details.length ? ` (${details.join(', ')})` : '';
}

function songLine(text, song) {
  return el('li', { className: 'map-song', 'data-problem': song && song.problem ? song.problem : null, text });
}

// The remove button is named as a package row's: by the file's name.
function mapElement(report) {
  const headingId = `map${++uid}`;
  const item = el('li', { className: 'map', 'data-map': report.map, 'aria-labelledby': headingId },
    el('div', { className: 'map-head' },
      el('h3', { id: headingId, text: report.title || baseName(report.map) }),
      el('button', { type: 'button', className: 'map-remove', title: 'Remove from the list',
        'aria-label': `Remove ${baseName(report.map)}` }, el('span', { 'aria-hidden': 'true', text: '×' }))),
    el('p', { className: 'map-file', text: report.author ? `${report.map} · by ${report.author}` : report.map }));
  if (report.error) {
    item.append(el('p', { className: 'error', 'data-error': true, text: report.error }));
    return item;
  }
  const songs = el('ul', { className: 'map-songs', 'aria-label': 'Music' },
    songLine(`Song: ${report.song ? songText(report.song, report.map) : 'none'}`, report.song));
  if (report.cdTrack !== null) songs.append(songLine(`CD track: ${report.cdTrack}`, null));
  for (const event of report.events) {
    const song = event.song ? songText(event.song, report.map) : 'no song';
    songs.append(songLine(`Event ${event.object}: ${song}${eventDetails(event)}`, event.song));
  }
  item.append(songs);
  return item;
}

export class MapsView {
  // panel: the Maps view's element; onRemoved(paths) when the user takes
  // maps off.
  constructor(panel, { onRemoved }) {
    this.panel = panel;
    this.entries = new Map();    // path -> File, the maps opened
    this.count = panel.querySelector('#maps-count');
    this.missing = panel.querySelector('#maps-missing');
    this.list = panel.querySelector('#maps-list');
    this.result = null;
    this.onRemoved = onRemoved;
    this.list.addEventListener('click', (event) => {
      const button = event.target.closest('.map-remove');
      const item = button && button.closest('[data-map]');
      if (!item) return;
      // Focus stays in the view: on the next map's button, else the one before.
      const near = item.nextElementSibling || item.previousElementSibling;
      this.remove([item.dataset.map]);
      if (near) near.querySelector('.map-remove').focus();
    });
  }

  get size() { return this.entries.size; }

  // The entries not opened yet, as the worker is to read them; a path
  // opened again takes the new File. The same file under another path
  // (picked alone once, in its folder once) is one map: the path that says
  // more of where it lies is kept. Returns {fresh, forgotten, already}.
  add(found) {
    const fresh = [];
    const forgotten = [];
    let already = 0;
    const depth = (path) => path.split('/').length;
    for (const { path, file } of found) {
      const same = [...this.entries].find(([other, f]) => other !== path && f && f.name === file.name &&
        f.size === file.size && f.lastModified === file.lastModified);
      if (same && depth(path) <= depth(same[0])) {
        already += 1;
        continue;
      }
      if (same) {
        this.entries.delete(same[0]);
        forgotten.push(same[0]);
      }
      this.entries.set(path, file);
      fresh.push({ path, file });
    }
    return { fresh, forgotten, already };
  }

  // Takes maps off at once, before the core has read the rest again; what
  // they named missing and where they play go with the next reading.
  remove(paths) {
    const gone = paths.filter((path) => this.entries.delete(path));
    for (const item of this.list.querySelectorAll('[data-map]')) {
      if (gone.includes(item.dataset.map)) item.remove();
    }
    if (gone.length) this.onRemoved(gone);
    return gone;
  }

  // Every map taken off: the paths.
  clear() {
    return this.remove([...this.entries.keys()]);
  }

  // The core's reading of every map: the maps naming a missing package
  // first, then the packages they miss, then each map with its music. A
  // reading made before a map was taken off is left: another follows.
  show(result) {
    if ((result.maps || []).some((m) => !this.entries.has(m.map))) return false;
    this.result = result;
    // A map's remove button that has the focus keeps it in the new list.
    const focused = this.list.contains(document.activeElement) ? document.activeElement.closest('[data-map]')?.dataset.map : null;
    this.list.replaceChildren();
    this.missing.querySelector('ul').replaceChildren();
    if (result.error) {
      this.count.textContent = '';
      this.list.append(el('li', {}, el('p', { className: 'error', 'data-error': true, text: result.error })));
      this.missing.hidden = true;
      return true;
    }
    const maps = result.maps || [];
    const failed = maps.filter((m) => m.error).length;
    const missingMaps = maps.filter((m) => !m.error &&
      [m.song, ...m.events.map((e) => e.song)].some((s) => s && !s.path)).length;
    this.count.textContent = [plural(maps.length, 'map'),
      missingMaps && `${missingMaps} ${missingMaps === 1 ? 'names' : 'name'} a missing package`,
      failed && `${failed} cannot be read`].filter(Boolean).join(' · ');
    const byPath = new Map(maps.map((m) => [m.map, m]));
    for (const need of result.missing || []) {
      const places = need.maps.map((map) => placeName({ map, title: byPath.get(map)?.title }));
      this.missing.querySelector('ul').append(el('li', { 'data-missing': need.package, text: `${need.package}: needed by ${places.join(', ')}` }));
    }
    this.missing.hidden = (result.missing || []).length === 0;
    for (const report of maps) {
      const item = mapElement(report);
      this.list.append(item);
      if (report.map === focused) item.querySelector('.map-remove').focus();
    }
    return true;
  }

  // What the status line says of them.
  summary() {
    const maps = (this.result && this.result.maps) || [];
    if (this.result && this.result.error) return this.result.error;
    const failed = maps.filter((m) => m.error).length;
    const missing = (this.result.missing || []).length;
    return `Read ${plural(maps.length, 'map')}` +
      (missing ? `: ${plural(missing, 'package')} missing` : '') +
      (failed ? `${missing ? ',' : ':'} ${failed} could not be read` : '') + '.';
  }
}
