// What the page reads of maps: the maps that play each section, and the
// Maps view, line for line, with umxtool maps' findings; and how little of a
// map of megabytes it reads to find them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { button, download, load, loadedFor, moduleOf, openDetails } from './lib/browser.mjs';
import { gameRoot, scratch } from './lib/setup.mjs';
import { eventuallyEqual, until } from './lib/poll.mjs';
import * as umxtool from './lib/umxtool.mjs';
import { members } from './lib/zip.mjs';

let browser, page, errors;
loadedFor([], (loaded) => ({ browser, page, errors } = loaded));

const status = (on = page) => on.locator('#status').textContent();
const mapTab = (on = page) => on.getByRole('tab', { name: 'Maps', exact: true });
const packageTab = (on = page) => on.getByRole('tab', { name: 'Packages', exact: true });

// Each map as the Maps view shows it: its heading, the line of its file,
// each line of its music (with the problem it is marked with), its failure.
const shownMaps = (on = page) => on.locator('[data-map]').evaluateAll((all) => all.map((m) => ({
  map: m.dataset.map,
  title: m.querySelector('h3').textContent,
  file: m.querySelector('.map-file').textContent,
  music: [...m.querySelectorAll('.map-song')].map((l) => (l.dataset.problem ? `${l.textContent} [${l.dataset.problem}]` : l.textContent)),
  error: m.querySelector('[data-error]')?.textContent ?? null,
})));

// The bytes the core worker reads of each File, by its name, whichever way
// it reads them: slices and whole files, synchronously or not, alone or
// joined in a Blob with others.
function countReads() {
  const counts = new Map();
  const origins = new WeakMap();   // Blob -> [[file name, bytes]]
  const originsOf = (b) => (b instanceof File ? [[b.name, b.size]] : origins.get(b) || []);
  const count = (b) => { for (const [name, n] of originsOf(b)) counts.set(name, (counts.get(name) || 0) + n); };
  const slice = Blob.prototype.slice;
  Blob.prototype.slice = function (...args) {
    const part = slice.apply(this, args);
    if (this instanceof File) origins.set(part, [[this.name, part.size]]);
    return part;
  };
  const Whole = self.Blob;
  self.Blob = class extends Whole {
    constructor(parts = [], options) {
      super(parts, options);
      origins.set(this, parts.flatMap(originsOf));
    }
  };
  for (const method of ['arrayBuffer', 'text', 'stream']) {
    const own = Blob.prototype[method];
    Blob.prototype[method] = function (...args) { count(this); return own.apply(this, args); };
  }
  const sync = FileReaderSync.prototype.readAsArrayBuffer;
  FileReaderSync.prototype.readAsArrayBuffer = function (b) { count(b); return sync.call(this, b); };
  self.bytesReadOf = (name) => counts.get(name) || 0;
}

const coreWorker = (on = page) => until(() => on.workers().find((w) => w.url().endsWith('/core-worker.js')), Boolean);

test('a game folder: its maps are read in a few small pieces, and listed as maps, not packages', async () => {
  const worker = await coreWorker();
  assert.ok(worker, 'no core worker');
  await worker.evaluate(countReads);
  await page.locator('input#open-folder').setInputFiles(path.join(gameRoot, 'UT'));
  await until(() => page.locator('[data-map]').count(), (n) => n === 5, { timeout: 30000 });
  await eventuallyEqual(() => page.locator('[data-row]').evaluateAll((all) => all.map((r) => r.dataset.row)),
    ['UT/Music/Foundry.umx', 'UT/Music/Twin.umx'], 'the rows');
  const big = fs.statSync(path.join(gameRoot, 'UT/Maps/DM-Big.unr')).size;
  const read = await worker.evaluate(() => self.bytesReadOf('DM-Big.unr'));
  assert.ok(big > 4_000_000, `DM-Big.unr is only ${big} bytes`);
  // Its tables and its level's few objects, each in a block of a few KiB.
  assert.ok(read > 0 && read < big * 0.05, `${read} of DM-Big.unr's ${big} bytes were read`);
});

test('the Maps view: every map with its music, those naming a missing package first', async () => {
  await eventuallyEqual(() => status(), 'Opened 2 packages: 3 modules. Read 5 maps: 1 package missing, 1 could not be read.',
    'the status');
  await mapTab().click();
  assert.equal(await mapTab().getAttribute('aria-selected'), 'true');
  assert.ok(await page.locator('#maps').isVisible(), 'the Maps view is not shown');
  assert.equal(await page.locator('#rows').isVisible(), false, 'the packages are still shown');
  // umxtool maps over the same folder: what cannot be read, and where.
  const tool = umxtool.run(['maps', 'UT/Maps'], { cwd: gameRoot, ok: false });
  const failures = tool.stderr.split('\n').filter(Boolean).map((l) => l.replace(/^umxtool: /, ''));
  assert.equal(failures.length, 1, tool.stderr);
  assert.match(failures[0], /^Damaged package UT\/Maps\/DM-Broken\.unr: /);
  const found = JSON.parse(`[${umxtool.run(['maps', '--json', 'UT/Maps'], { cwd: gameRoot, ok: false }).stdout.trim().split('\n').join(',')}]`);
  assert.deepStrictEqual(found.map((m) => m.song?.path ?? null),
    [null, 'UT/Music/Foundry.umx', null, 'UT/Music/Foundry.umx', 'UT/Music/Twin.umx'], 'umxtool maps found');
  await eventuallyEqual(() => shownMaps(), [
    { map: 'UT/Maps/CTF-Canyon.unr', title: 'Lost Canyon', file: 'UT/Maps/CTF-Canyon.unr · by Example Author',
      music: ['Song: Canyon.Canyon, section 0 · missing package [missing package]'], error: null },
    { map: 'UT/Maps/Intro.DX', title: 'Intro.DX', file: 'UT/Maps/Intro.DX',
      music: ['Song: Twin.Twin, section 1 · UT/Music/Twin.umx',
        'Event MusicEvent0: no song (silence)',
        'Event MusicEvent1: Canyon.Canyon, section 0 · missing package (instant, once only) [missing package]'], error: null },
    { map: 'UT/Maps/DM-Big.unr', title: 'Big Map', file: 'UT/Maps/DM-Big.unr',
      music: ['Song: FOUNDRY.Foundry, section 0 · UT/Music/Foundry.umx',
        'Event MusicEvent0: Foundry.Foundry, section 7 · UT/Music/Foundry.umx · no such section [no such section]'], error: null },
    { map: 'UT/Maps/DM-Broken.unr', title: 'DM-Broken.unr', file: 'UT/Maps/DM-Broken.unr', music: [], error: failures[0] },
    { map: 'UT/Maps/DM-Foundry.unr', title: 'Foundry Deck', file: 'UT/Maps/DM-Foundry.unr · by Example Author',
      music: ['Song: Foundry.Foundry, section 0 · UT/Music/Foundry.umx',
        'Event MusicEvent0: Foundry.Foundry, section 1 · UT/Music/Foundry.umx (fade)'], error: null },
  ], 'the maps');
  assert.equal(await page.locator('#maps-count').textContent(), '5 maps · 2 name a missing package · 1 cannot be read');
  assert.deepStrictEqual(await page.locator('#maps-missing li').allTextContents(),
    ['Canyon: needed by Lost Canyon (CTF-Canyon.unr), Intro.DX']);
  assert.match(tool.stdout, /^Packages missing: 1\n {2}Canyon: UT\/Maps\/CTF-Canyon\.unr, UT\/Maps\/Intro\.DX$/m, 'umxtool maps');
});

// Each section's line, or null where no map plays it; and the line is what
// the section's button is described by.
const playedIn = (module) => module.locator('[data-section]').evaluateAll((all) => all.map((b) => {
  const line = b.parentElement.querySelector('.played-in');
  const described = document.getElementById(b.getAttribute('aria-describedby') || '')?.textContent ?? null;
  return line && line.textContent === described && line.dataset.playedIn === b.dataset.section ? line.textContent :
    line ? `${line.textContent} (described as ${described})` : described;
}));

test('under each section, the maps that play it, in their natural order', async (t) => {
  await packageTab().click();
  const cases = [
    ['UT/Music/Foundry.umx', 1, ['Played in: Big Map (DM-Big.unr), Foundry Deck (DM-Foundry.unr)', 'Played in: Foundry Deck (DM-Foundry.unr)']],
    // The song names the first music object Twin of the two.
    ['UT/Music/Twin.umx', 1, [null, 'Played in: Intro.DX']],
    ['UT/Music/Twin.umx', 2, [null, null]],
  ];
  for (const [where, module, expected] of cases) {
    await t.test(`${where}, module ${module}`, async () => {
      await openDetails(page, where);
      const name = path.basename(where);
      await eventuallyEqual(() => playedIn(moduleOf(page, name, module)), expected, `the sections of ${where}`);
    });
  }
});

test('a map opened again is listed once; one opened later, alone, plays the packages opened', async () => {
  const count = () => page.locator('[data-map]').count();
  await page.locator('input#open').setInputFiles(path.join(gameRoot, 'UT/Maps/DM-Foundry.unr'));
  await eventuallyEqual(() => status(), 'DM-Foundry.unr is listed already.', 'the status');
  await page.locator('input#open-folder').setInputFiles(path.join(gameRoot, 'UT'));
  await until(() => status(), (text) => text.startsWith('Opened'));
  await eventuallyEqual(() => status(), 'Opened 2 packages: 3 modules. Read 5 maps: 1 package missing, 1 could not be read.',
    'the status');
  assert.equal(await count(), 5);
  // Picked alone, outside a game's folder: its song is looked up among the
  // packages opened.
  const loose = path.join(scratch, 'Loose');
  fs.mkdirSync(loose, { recursive: true });
  fs.copyFileSync(path.join(gameRoot, 'UT/Maps/DM-Foundry.unr'), path.join(loose, 'dm-later.unr'));
  await page.locator('input#open').setInputFiles(path.join(loose, 'dm-later.unr'));
  await eventuallyEqual(() => status(), 'Read 6 maps: 1 package missing, 1 could not be read.', 'the status');
  await mapTab().click();
  const later = (await shownMaps()).find((m) => m.map === 'dm-later.unr');
  assert.deepStrictEqual(later?.music, ['Song: Foundry.Foundry, section 0 · UT/Music/Foundry.umx',
    'Event MusicEvent0: Foundry.Foundry, section 1 · UT/Music/Foundry.umx (fade)']);
  await packageTab().click();
  await eventuallyEqual(() => playedIn(moduleOf(page, 'Foundry.umx', 1)), [
    'Played in: Foundry Deck (dm-later.unr), Big Map (DM-Big.unr), Foundry Deck (DM-Foundry.unr)',
    'Played in: Foundry Deck (dm-later.unr), Foundry Deck (DM-Foundry.unr)'], 'the sections of Foundry.umx');
});

test('the views are tabs: the arrow keys move between them', async () => {
  await packageTab().focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await mapTab().getAttribute('aria-selected'), 'true', 'ArrowRight chose Maps');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-maps');
  assert.ok(await page.locator('#maps').isVisible(), 'the Maps view is not shown');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await packageTab().getAttribute('aria-selected'), 'true', 'ArrowLeft chose Packages');
  assert.ok(await page.locator('#rows').isVisible(), 'the packages are not shown');
  const snapshot = await page.locator('#views').ariaSnapshot();
  assert.equal(snapshot, '- tablist "Views":\n  - tab "Packages" [selected]\n  - tab "Maps"', snapshot);
});

test('the Maps view needs no sideways scrolling on a phone', async (t) => {
  await mapTab().click();
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await t.test(`${width}×${height}`, async () => {
      await page.setViewportSize({ width, height });
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= width, `the page is ${wide} px wide`);
    });
  }
  await packageTab().click();
});

// Rip album of the game's music, as a zip: {name: bytes} of the album's
// folder, and the summary's notes.
const GAME = 'UT';
async function ripToZip(format) {
  if (!(await page.locator('dialog#rip-form').isVisible())) {
    await button(page, 'Rip album').click();
    await page.locator('dialog#rip-form').waitFor({ state: 'visible' });
  }
  await page.locator('select#rip-format').selectOption(format);
  const got = await download(page, button(page, 'Rip to zip'));
  assert.equal(got.name, `${GAME}.zip`);
  await page.locator('#rip-summary, #rip-form [data-error]').first().waitFor({ state: 'visible', timeout: 120000 });
  assert.deepStrictEqual(await page.locator('#rip-form [data-error]').allTextContents(), [], 'the rip failed');
  const files = {};
  for (const { name, bytes } of members(got.bytes)) files[name.slice(GAME.length + 1)] = Buffer.from(bytes);
  return { files, notes: await page.locator('#rip-notes li').allTextContents() };
}

// What umxtool rip makes of the game's music: {name: bytes}, and what it said.
function umxtoolRip(format, { extra = [], root = gameRoot } = {}) {
  const out = umxtool.freshDir('rip');
  const run = umxtool.run(['rip', '--format', format, '-o', out, `${GAME}/Music`, ...extra], { cwd: root, ok: false });
  const dir = path.join(out, GAME);
  return { files: Object.fromEntries(fs.readdirSync(dir).map((n) => [n, fs.readFileSync(path.join(dir, n))])), stderr: run.stderr };
}

const timeless = (json) => JSON.parse(json, (key, value) => (key === 'modified' ? undefined : value));

function assertSameAlbum(got, expected, what) {
  assert.deepStrictEqual(Object.keys(got).sort(), Object.keys(expected).sort(), `${what}: the file names`);
  for (const name of Object.keys(expected)) {
    if (name === 'rip.json') {
      assert.deepStrictEqual(timeless(got[name].toString()), timeless(expected[name].toString()), `${what}: rip.json`);
    } else {
      assert.ok(got[name].equals(expected[name]), `${what}: ${name} holds ${got[name].length} bytes against umxtool's ${expected[name].length}`);
    }
  }
}

// Each FLAC track's tags as metaflac reads them, by file name.
function flacTags(files) {
  const where = umxtool.freshDir('comments');
  const comments = {};
  for (const [name, bytes] of Object.entries(files)) {
    if (!name.endsWith('.flac')) continue;
    fs.writeFileSync(path.join(where, name), bytes);
    const tags = spawnSync('metaflac', ['--export-tags-to=-', path.join(where, name)], { encoding: 'utf8' });
    assert.equal(tags.status, 0, tags.stderr);
    comments[name] = tags.stdout;
  }
  return comments;
}

// The maps each track plays in, as rip.json lists them: file -> [map], or
// null where it lists none.
const playedInOf = (files) => Object.fromEntries(JSON.parse(files['rip.json'].toString()).tracks
  .map((t) => [t.file, t.playedIn ? t.playedIn.map((p) => p.map) : null]));
const mapsPlaying = (files) => [...new Set(Object.values(playedInOf(files)).flatMap((maps) => maps || []))].sort();

test('Rip album of the game: where each track plays, as umxtool rip says it', async (t) => {
  await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 30000 });
  await packageTab().click();
  for (const format of ['wav', 'flac']) {
    await t.test(format, async () => {
      const { files, notes } = await ripToZip(format);
      const expected = umxtoolRip(format);
      assertSameAlbum(files, expected.files, format);
      // Every track lists its maps; only the maps beside the music play:
      // dm-later.unr, picked alone, is not the game's.
      assert.ok(Object.values(playedInOf(files)).every(Array.isArray), files['rip.json'].toString());
      assert.deepStrictEqual(mapsPlaying(files), ['UT/Maps/DM-Big.unr', 'UT/Maps/DM-Foundry.unr', 'UT/Maps/Intro.DX']);
      // umxtool's note of the map it cannot read, in its words.
      const broken = expected.stderr.split('\n').find((l) => l.includes('DM-Broken.unr'))?.replace(/^umxtool: (note: )?/, '');
      assert.ok(broken && notes.includes(broken), `${broken} among ${notes.join('\n')}`);
      if (format === 'flac') {
        const tags = flacTags(files);
        assert.deepStrictEqual(tags, flacTags(expected.files), 'the tags');
        const both = Object.entries(playedInOf(files)).find(([, maps]) => maps.length === 2);
        assert.ok(both, 'no track plays in two maps');
        assert.match(tags[both[0]], /^Played in: Big Map \(DM-Big\.unr\), Foundry Deck \(DM-Foundry\.unr\)$/m);
      }
    });
  }
  await button(page, 'Close').click();
});

test('a map taken off by its button: the rest read again, and neither the list nor a rip says it plays anything', async () => {
  await mapTab().click();
  await button(page, 'Remove DM-Foundry.unr').click();
  assert.equal(await status(), 'Removed DM-Foundry.unr.');
  await eventuallyEqual(() => page.locator('#maps-count').textContent(), '5 maps · 2 name a missing package · 1 cannot be read',
    'the count');
  assert.deepStrictEqual((await shownMaps()).map((m) => m.map),
    ['UT/Maps/CTF-Canyon.unr', 'UT/Maps/Intro.DX', 'dm-later.unr', 'UT/Maps/DM-Big.unr', 'UT/Maps/DM-Broken.unr']);
  // Focus stays in the view, on the map before it, the last one's, once the
  // rest are read again.
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove DM-Broken.unr');
  await packageTab().click();
  await eventuallyEqual(() => playedIn(moduleOf(page, 'Foundry.umx', 1)), [
    'Played in: Foundry Deck (dm-later.unr), Big Map (DM-Big.unr)', 'Played in: Foundry Deck (dm-later.unr)'],
  'the sections of Foundry.umx');
  // The rip reads the game's maps still open, as umxtool rip reads those named.
  const left = ['CTF-Canyon.unr', 'DM-Big.unr', 'DM-Broken.unr', 'Intro.DX'].flatMap((m) => ['--maps', `${GAME}/Maps/${m}`]);
  const { files } = await ripToZip('flac');
  assertSameAlbum(files, umxtoolRip('flac', { extra: left }).files, 'without DM-Foundry.unr');
  assert.deepStrictEqual(mapsPlaying(files), ['UT/Maps/DM-Big.unr', 'UT/Maps/Intro.DX']);
  await button(page, 'Close').click();
});

test('Remove all takes off the packages and the maps: the views go, and a rip of the music alone says no map', async () => {
  await button(page, 'Remove all').click();
  assert.equal(await status(), 'Removed 2 packages and 5 maps.');
  assert.equal(await page.locator('[data-row]').count(), 0);
  assert.equal(await page.locator('[data-map]').count(), 0);
  assert.equal(await page.locator('#views').isVisible(), false, 'the tabs are still shown');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'open');
  // The game's music again, under the same paths but without its maps:
  // the maps' files stay where the worker put them, and it reads none.
  const root = path.join(scratch, 'MusicOnly');
  fs.mkdirSync(path.join(root, GAME), { recursive: true });
  fs.cpSync(path.join(gameRoot, GAME, 'Music'), path.join(root, GAME, 'Music'), { recursive: true });
  await page.locator('input#open-folder').setInputFiles(path.join(root, GAME));
  await eventuallyEqual(() => status(), 'Opened 2 packages: 3 modules.', 'the status');
  await openDetails(page, 'UT/Music/Foundry.umx');
  await eventuallyEqual(() => playedIn(moduleOf(page, 'Foundry.umx', 1)), [null, null], 'the sections of Foundry.umx');
  assert.equal(await page.locator('#views').isVisible(), false, 'the tabs came back');
  const { files } = await ripToZip('flac');
  assertSameAlbum(files, umxtoolRip('flac', { root }).files, 'the music alone');
  assert.deepStrictEqual(mapsPlaying(files), []);
  assert.ok(!files['rip.json'].toString().includes('playedIn'), 'rip.json lists maps');
  await button(page, 'Close').click();
});

test('the Maps view\'s Remove all takes off everything too', async () => {
  await page.locator('input#open').setInputFiles([path.join(gameRoot, 'UT/Maps/DM-Foundry.unr'), path.join(gameRoot, 'UT/Maps/DM-Big.unr')]);
  await eventuallyEqual(() => page.locator('[data-map]').count(), 2, 'the maps');
  await mapTab().click();
  await button(page, 'Remove all').click();
  assert.equal(await status(), 'Removed 2 packages and 2 maps.');
  assert.equal(await page.locator('#views').isVisible(), false, 'the tabs are still shown');
  assert.ok(await page.locator('#packages').isVisible(), 'the packages\' view is not shown');
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});

// Maps first, their game's music later: each map is read again as the
// packages come.
test('a game\'s Maps folder opened before its Music folder', async () => {
  const { page: later, errors: laterErrors } = await load(browser);
  await later.locator('input#open-folder').setInputFiles(path.join(gameRoot, 'UT/Maps'));
  await eventuallyEqual(() => status(later), 'Read 5 maps: 3 packages missing, 1 could not be read.', 'the status');
  assert.equal(await mapTab(later).getAttribute('aria-selected'), 'true', 'maps alone are not shown at once');
  const foundry = async () => (await shownMaps(later)).find((m) => m.map === 'Maps/DM-Foundry.unr')?.music;
  assert.deepStrictEqual(await foundry(), ['Song: Foundry.Foundry, section 0 · missing package [missing package]',
    'Event MusicEvent0: Foundry.Foundry, section 1 · missing package (fade) [missing package]']);
  await later.locator('input#open-folder').setInputFiles(path.join(gameRoot, 'UT/Music'));
  await eventuallyEqual(foundry, ['Song: Foundry.Foundry, section 0 · Music/Foundry.umx',
    'Event MusicEvent0: Foundry.Foundry, section 1 · Music/Foundry.umx (fade)'], 'DM-Foundry.unr once its music came');
  assert.deepStrictEqual(await later.locator('#maps-missing li').allTextContents(),
    ['Canyon: needed by Lost Canyon (CTF-Canyon.unr), Intro.DX']);
  await packageTab(later).click();
  await openDetails(later, 'Music/Foundry.umx');
  await eventuallyEqual(() => playedIn(moduleOf(later, 'Foundry.umx', 1)), [
    'Played in: Big Map (DM-Big.unr), Foundry Deck (DM-Foundry.unr)', 'Played in: Foundry Deck (DM-Foundry.unr)'],
  'the sections of Foundry.umx');
  assert.deepStrictEqual(laterErrors, []);
  await later.close();
});

