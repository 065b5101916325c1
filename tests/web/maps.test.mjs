// What the page reads of maps: the maps that play each section, and the
// Maps view, line for line, with umxtool maps' findings; and how little of a
// map of megabytes it reads to find them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { load, loadedFor, moduleOf, openDetails } from './lib/browser.mjs';
import { gameRoot, scratch } from './lib/setup.mjs';
import { eventuallyEqual, until } from './lib/poll.mjs';
import * as umxtool from './lib/umxtool.mjs';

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

