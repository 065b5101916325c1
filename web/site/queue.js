// The play queue: every section of every module of the list as it is
// shown (filtered and sorted), one after another, each once through. It
// follows the list as it is now, not as it was when Play all was pressed:
// a row sorted elsewhere or filtered out meanwhile moves the queue with it.
// A module not timed yet counts as one section until the core says more;
// one whose sections could not be read, or a stub, is passed over.

export class PlayQueue {
  // list: the PackageList; playback: the Playback; hooks: prefer(path),
  // say(text), request(entry, module, section) -> a play request.
  constructor(list, playback, hooks) {
    this.list = list;
    this.playback = playback;
    this.hooks = hooks;
    this.at = null;              // {path, module, section, index}: the last one queued
  }

  // How many sections module `m` (from 1) of `entry` plays: null for none.
  count(entry, m) {
    // A music object without its module (a dedicated server's copy) has
    // nothing to play, and is never timed.
    if (entry.result.modules[m - 1].empty) return null;
    const timed = entry.sections[m - 1];
    if (!timed) {
      this.hooks.prefer(entry.path);
      return 1;
    }
    return timed.error || !(timed.sections || []).length ? null : timed.sections.length;
  }

  // The first section of the shown rows from row `from` on (or back from
  // it, step -1), module `module` and section `section` included.
  find(shown, from, module, section, step) {
    for (let i = from; i >= 0 && i < shown.length; i += step) {
      const entry = shown[i];
      const modules = (entry.result.modules || []).length;
      let m = module ?? (step > 0 ? 1 : modules);
      for (; m >= 1 && m <= modules; m += step) {
        const n = this.count(entry, m);
        if (n !== null) {
          const s = section ?? (step > 0 ? 0 : n - 1);
          if (s >= 0 && s < n) return { path: entry.path, module: m, section: s, index: i };
        }
        section = null;
      }
      module = null;
      section = null;
    }
    return null;
  }

  // Where the last one queued stands in the list now: its row, or where its
  // row was if it has gone.
  where(shown) {
    const i = shown.findIndex((entry) => entry.path === this.at.path);
    return i >= 0 ? { i, gone: false } : { i: Math.min(this.at.index, shown.length), gone: true };
  }

  step(direction) {
    const shown = this.list.shown();
    if (!this.at) return this.find(shown, 0, null, null, 1);
    const { i, gone } = this.where(shown);
    if (gone) return direction > 0 ? this.find(shown, i, null, null, 1) : this.find(shown, i - 1, null, null, -1);
    return this.find(shown, i, this.at.module, this.at.section + direction, direction);
  }

  play(item, what) {
    if (!item) {
      this.hooks.say(what);
      return false;
    }
    this.at = item;
    const entry = this.list.get(item.path);
    this.playback.play({ ...this.hooks.request(entry, item.module, item.section), queued: true });
    return true;
  }

  playAll() {
    this.at = null;
    this.play(this.step(1), 'Nothing to play: no section of the packages shown can be played.');
  }

  next() {
    this.play(this.step(1), 'That was the last section of the list.');
  }

  previous() {
    this.play(this.step(-1), 'That was the first section of the list.');
  }

  // A section chosen in the list: the queue goes on from there.
  playFrom(entry, module, section) {
    const i = this.list.shown().indexOf(entry);
    this.play({ path: entry.path, module, section, index: Math.max(i, 0) });
  }

  // A row's music: its first section that plays.
  playRow(entry) {
    const shown = this.list.shown();
    const i = shown.indexOf(entry);
    const item = i >= 0 ? this.find(shown, i, null, null, 1) : this.find([entry], 0, null, null, 1);
    if (item && item.path !== entry.path) {
      this.hooks.say(`Nothing to play in ${entry.name}.`);
      return;
    }
    if (item) item.index = Math.max(i, 0);
    this.play(item, `Nothing to play in ${entry.name}.`);
  }

  // A queued section that played to its end: the next one starts.
  ended(play) {
    if (!play.queued || !this.at || play.path !== this.at.path || play.module !== this.at.module ||
      play.section !== this.at.section) return;
    this.play(this.step(1), 'Played to the end of the list.');
  }
}
