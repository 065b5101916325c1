// The opened packages as a compact list: one row per package (its name, its
// game folder, its modules and its length), filtered and sorted as asked.
// A row's details (each module's facts, sections and controls) are made
// only when first opened: a folder of a thousand packages then costs a
// handful of elements a row, and is listed as fast as the core reads it.
import { el, packageView, showPlayedIn, showSections } from './view.js';

let uid = 0;

// 0:42, 12:05, 1:02:03: a length as a person reads it.
export function clock(seconds) {
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600), m = Math.floor(whole / 60) % 60, s = whole % 60;
  const ss = String(s).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// Rows are cloned from one made once: far quicker than made one by one.
let rowPrototype = null;
function prototypeRow() {
  return el('li', { className: 'row' },
    el('div', { className: 'row-line' },
      el('button', { type: 'button', className: 'row-name', 'aria-expanded': 'false', 'aria-describedby': 'row-keys' },
        el('span', { className: 'row-toggle', 'aria-hidden': 'true' }), el('span')),
      el('span', { className: 'row-game' }),
      el('span', { className: 'row-modules' }),
      el('span', { className: 'row-length' }),
      el('button', { type: 'button', className: 'row-remove', title: 'Remove from the list' },
        el('span', { 'aria-hidden': 'true', text: '×' }))),
    el('div', { className: 'row-details', hidden: true }));
}

export class PackageList {
  // list: the <ol> the rows go in. hooks: onBuilt(entry, view) when a
  // row's details are made; onOpened(entry) when they are shown;
  // onRemoved(entries); orderOf(names) -> Promise of their indexes in the
  // core's natural order.
  constructor(list, hooks) {
    this.list = list;
    this.hooks = hooks;
    this.entries = new Map();    // path -> entry
    this.seq = 0;
    this.filter = '';
    this.sort = 'opened';
    this.nameRank = null;        // path -> rank, for the sort by name
    this.ordering = null;
    this.current = null;         // the row last focused: what Space plays
    this.playing = null;         // {path, module, section} of what plays
    this.plays = new Map();      // path -> module number -> section -> "Played in: ..."
    list.addEventListener('click', (event) => this.clicked(event));
    list.addEventListener('keydown', (event) => this.key(event));
    list.addEventListener('keyup', (event) => {
      // A button acts on Space's release: here Space plays instead.
      if (event.key === ' ' && event.target.classList.contains('row-name')) event.preventDefault();
    });
    list.addEventListener('focusin', (event) => {
      const row = event.target.closest('.row');
      if (row) this.current = this.entryOfRow(row);
    });
  }

  get size() { return this.entries.size; }
  get(path) { return this.entries.get(path); }
  has(path) { return this.entries.has(path); }
  entryOfRow(row) { return this.entries.get(row.dataset.row) || null; }

  // The row listed from another path that holds the same file as `file`
  // (same name, size and time of change), none of `skip`'s: opened alone
  // once and in its folder once, it is one package.
  sameFile(file, skip) {
    for (const entry of this.entries.values()) {
      const other = entry.file;
      if (skip.has(entry.path) || !other) continue;
      if (other.name === file.name && other.size === file.size && other.lastModified === file.lastModified) return entry;
    }
    return null;
  }

  // Listings as the core sent them. An entry of a path already listed (or
  // of `replaces.get(path)`, the same file under another path) takes its
  // row's place; the rest are appended. Returns the paths replaced whose
  // path changed, for the worker to forget.
  add(items, files, replaces) {
    const fragment = document.createDocumentFragment();
    const forgotten = [];
    for (const { path, result } of items) {
      const old = this.entries.get(path) || this.entries.get(replaces.get(path));
      const entry = {
        path, result, file: files.get(path), name: baseName(path), game: result.game || '',
        sections: [], seconds: null, row: null, view: null, seq: old ? old.seq : ++this.seq,
      };
      entry.row = this.makeRow(entry);
      if (old) {
        if (old.path !== path) {
          this.entries.delete(old.path);
          forgotten.push(old.path);
        }
        const focused = old.row.contains(document.activeElement);
        old.row.replaceWith(entry.row);
        // Opened again, it stays as it was shown: open where it was open.
        if (old.view && !old.row.querySelector('.row-details').hidden) this.toggle(entry, true);
        if (focused) entry.row.querySelector('.row-name').focus();
        if (this.current === old) this.current = entry;
      } else {
        fragment.append(entry.row);
      }
      this.entries.set(path, entry);
      entry.row.hidden = !this.matches(entry);
    }
    this.list.append(fragment);
    this.nameRank = null;
    if (this.sort !== 'opened') this.reorder();
    return forgotten;
  }

  makeRow(entry) {
    rowPrototype ||= prototypeRow();
    const row = rowPrototype.cloneNode(true);
    const [name, remove] = row.querySelectorAll('button');
    const details = row.lastChild;
    row.dataset.row = entry.path;
    details.id = `d${++uid}`;
    name.setAttribute('aria-controls', details.id);
    name.lastChild.textContent = entry.name;
    name.title = entry.path;
    remove.setAttribute('aria-label', `Remove ${entry.name}`);
    const game = row.querySelector('.row-game');
    game.textContent = entry.game;
    const modules = row.querySelector('.row-modules');
    const count = (entry.result.modules || []).length;
    if (entry.result.error && count === 0) {
      modules.textContent = 'cannot be read';
      modules.classList.add('failed');
    } else {
      modules.textContent = plural(count, 'module');
    }
    return row;
  }

  // The sections of module `index` of `path`, as the core timed them:
  // into the details where they are made, and into the row's length once
  // every module is timed.
  setSections(path, index, result) {
    const entry = this.entries.get(path);
    if (!entry) return;
    entry.sections[index - 1] = result;
    const module = entry.view && entry.view.modules[index - 1];
    if (module) {
      showSections(module, result);
      this.showPlaying();
    }
    const count = (entry.result.modules || []).length;
    let seconds = 0;
    for (let m = 0; m < count; ++m) {
      const timed = entry.sections[m];
      if (!timed) return;
      for (const section of timed.sections || []) seconds += section.seconds;
    }
    entry.seconds = seconds;
    const length = entry.row.querySelector('.row-length');
    length.textContent = clock(seconds);
    length.setAttribute('aria-label', `length ${clock(seconds)}`);
    if (this.sort.startsWith('length')) this.reorderSoon();
  }

  // Which maps play each section (path -> module -> section -> text), as
  // the maps opened tell it: into the details made, and into those made later.
  setPlays(plays) {
    this.plays = plays;
    for (const entry of this.entries.values()) {
      if (!entry.view) continue;
      for (const module of entry.view.modules) {
        module.plays = plays.get(entry.path)?.get(module.index) || null;
        showPlayedIn(module);
      }
    }
  }

  // The details of a row: made the first time, then shown or hidden.
  toggle(entry, open = entry.row.querySelector('.row-name').getAttribute('aria-expanded') !== 'true') {
    const details = entry.row.querySelector('.row-details');
    if (open && !entry.view) {
      entry.view = packageView(entry.path, entry.result);
      entry.view.modules.forEach((module, i) => {
        module.plays = this.plays.get(entry.path)?.get(module.index) || null;
        if (entry.sections[i]) showSections(module, entry.sections[i]);
      });
      details.append(entry.view.element);
      this.hooks.onBuilt(entry, entry.view);
      this.showPlaying();
    }
    details.hidden = !open;
    entry.row.querySelector('.row-name').setAttribute('aria-expanded', String(open));
    entry.row.classList.toggle('expanded', open);
    if (open) this.hooks.onOpened(entry);
  }

  remove(entries) {
    for (const entry of entries) {
      entry.row.remove();
      this.entries.delete(entry.path);
      if (this.current === entry) this.current = null;
    }
    this.hooks.onRemoved(entries);
  }

  clicked(event) {
    const button = event.target.closest('button');
    const row = button && button.closest('.row');
    const entry = row && this.entryOfRow(row);
    if (!entry || button.closest('.row-details')) return;
    if (button.classList.contains('row-name')) {
      this.toggle(entry);
    } else if (button.classList.contains('row-remove')) {
      // Focus stays in the list: on the next row, else the one before.
      const next = this.neighbour(entry, 1) || this.neighbour(entry, -1);
      this.remove([entry]);
      if (next) next.row.querySelector('.row-name').focus();
    }
  }

  // The shown row `step` rows from `entry`'s, or null.
  neighbour(entry, step) {
    let row = entry.row;
    do row = step > 0 ? row.nextElementSibling : row.previousElementSibling;
    while (row && row.hidden);
    return row ? this.entryOfRow(row) : null;
  }

  // Arrows move between rows, Home and End to the first and last; Space
  // plays or stops the row's music (Enter, the button's own key, opens it).
  key(event) {
    const name = event.target.closest('.row-name');
    const entry = name && this.entryOfRow(name.closest('.row'));
    if (!entry || event.altKey || event.ctrlKey || event.metaKey) return;
    let to = null;
    if (event.key === 'ArrowDown') to = this.neighbour(entry, 1);
    else if (event.key === 'ArrowUp') to = this.neighbour(entry, -1);
    else if (event.key === 'Home' || event.key === 'End') {
      const shown = this.shown();
      to = event.key === 'Home' ? shown[0] : shown.at(-1);
    } else if (event.key === ' ') {
      event.preventDefault();
      this.hooks.onSpace(entry);
      return;
    } else {
      return;
    }
    event.preventDefault();
    if (to) to.row.querySelector('.row-name').focus();
  }

  matches(entry) {
    if (!this.filter) return true;
    return entry.name.toLowerCase().includes(this.filter) || entry.game.toLowerCase().includes(this.filter);
  }

  setFilter(text) {
    this.filter = text.trim().toLowerCase();
    for (const entry of this.entries.values()) entry.row.hidden = !this.matches(entry);
  }

  setSort(sort) {
    this.sort = sort;
    this.nameRank = null;
    this.reorder();
  }

  // The rows as shown: filtered, in the order chosen.
  shown() {
    return this.ordered().filter((entry) => !entry.row.hidden);
  }

  ordered() {
    const all = [...this.entries.values()];
    const bySeq = (a, b) => a.seq - b.seq;
    if (this.sort === 'name' && this.nameRank) {
      const rank = (e) => this.nameRank.get(e.path) ?? Infinity;
      return all.sort((a, b) => rank(a) - rank(b) || bySeq(a, b));
    }
    if (this.sort.startsWith('length')) {
      const sign = this.sort === 'length-longest' ? -1 : 1;
      // Those not timed yet come last, whichever way.
      return all.sort((a, b) => (a.seconds === null) - (b.seconds === null) ||
        sign * ((a.seconds ?? 0) - (b.seconds ?? 0)) || bySeq(a, b));
    }
    return all.sort(bySeq);
  }

  // The rows put in the order chosen. Names are ordered by the core, as
  // the packages themselves are: asked once for every new set of rows.
  async reorder() {
    if (this.sort === 'name' && !this.nameRank) {
      const entries = [...this.entries.values()];
      const ordering = this.ordering = this.hooks.orderOf(entries.map((e) => e.name));
      const order = await ordering;
      if (ordering !== this.ordering || this.sort !== 'name') return;
      this.nameRank = new Map(order.map((i, rank) => [entries[i].path, rank]));
    }
    const focused = document.activeElement;
    const fragment = document.createDocumentFragment();
    for (const entry of this.ordered()) fragment.append(entry.row);
    this.list.append(fragment);
    if (focused && this.list.contains(focused) && document.activeElement !== focused) focused.focus();
  }

  // Lengths come a module at a time: the rows are sorted by them at most
  // a few times a second.
  reorderSoon() {
    if (this.reorderTimer) return;
    this.reorderTimer = setTimeout(() => {
      this.reorderTimer = null;
      this.reorder();
    }, 200);
  }

  // What plays, marked on its row and, where its details are made, on its
  // section's button.
  markPlaying(play, state) {
    const on = state === 'loading' || state === 'playing';
    const next = on && play ? { path: play.path, module: play.module, section: play.section } : null;
    const same = (a, b) => a && b && a.path === b.path && a.module === b.module && a.section === b.section;
    if (same(next, this.playing)) return;
    this.playing = next;
    this.showPlaying();
  }

  showPlaying() {
    for (const marked of this.list.querySelectorAll('.row[data-playing], [data-section][aria-current]')) {
      marked.removeAttribute(marked.matches('.row') ? 'data-playing' : 'aria-current');
    }
    const entry = this.playing && this.entries.get(this.playing.path);
    if (!entry) return;
    entry.row.setAttribute('data-playing', '');
    const module = entry.view && entry.view.modules[this.playing.module - 1];
    const button = module && module.sections.querySelector(`[data-section="${this.playing.section}"]`);
    if (button) button.setAttribute('aria-current', 'true');
  }
}
