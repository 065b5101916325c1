// What the page lists of each package, line for line what umxtool prints.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { button, cssString, download, facts, load, loadedFor, moduleOf, open, openDetails, packageOf, rowOf } from './lib/browser.mjs';
import { members } from './lib/zip.mjs';
import { packagePath, scratch } from './lib/setup.mjs';
import { eventuallyEqual, until } from './lib/poll.mjs';
import * as umxtool from './lib/umxtool.mjs';

// Unreal Tournament, Deus Ex and Unreal layouts, two modules in one package,
// and two packages of 600 KB, far more than the listing fetches of their ends.
const packages = ['Foundry.umx', 'Mission.umx', 'Credits.umx', 'Twin.umx', 'Long69.umx', 'Long61.umx'];

let browser, page, errors;
loadedFor(packages, (loaded) => ({ browser, page, errors } = loaded));

test('the five lines of every module are those of umxtool info', async (t) => {
  for (const name of packages) {
    await t.test(name, async () => {
      const expected = umxtool.infoBlocks(name);
      assert.ok(expected.every((b) => b.length === 5), `umxtool info ${name}: ${JSON.stringify(expected)}`);
      await eventuallyEqual(() => facts(page, name), expected, `the facts of ${name}`);
    });
  }
});

// Each section shows its number (the element's), its start order and its
// duration as M:SS.mmm; the words around them are the page's to choose.
// What is read is put as umxtool's row where it shows that, and as all the
// section's words where it does not, so that a mismatch shows them.
async function shownSections(module, rows) {
  const out = [];
  for (const element of await module.locator('[data-section]').all()) {
    const section = await element.getAttribute('data-section');
    const words = (await element.textContent()).split(/[^0-9:.]+/).filter((w) => w !== '');
    const order = rows.find((r) => r.section === section)?.order;
    out.push({
      section,
      order: words.includes(order) ? order : words.join(' '),
      duration: words.find((w) => /^\d+:\d\d\.\d{3}$/.test(w)) ?? words.join(' '),
    });
  }
  return out;
}

test('the sections of every module are those of umxtool sections', async (t) => {
  for (const name of packages) {
    await t.test(name, async () => {
      const expected = umxtool.sections(name);
      assert.ok(expected.length > 0 && expected.every((m) => m.length > 0), `umxtool sections ${name}`);
      assert.equal(await packageOf(page, name).locator('[data-module]').count(), expected.length, 'modules');
      for (const [i, rows] of expected.entries()) {
        await eventuallyEqual(() => shownSections(moduleOf(page, name, i + 1), rows), rows,
          `the sections of module ${i + 1} of ${name}`);
      }
    });
  }
});

// The window's reading stays with the window: umxtool info says where the
// window reads only with --fixed or -v, and the page never does.
test('no card says where the window reads', async (t) => {
  for (const name of packages) {
    await t.test(name, async () => {
      await eventuallyEqual(() => facts(page, name), umxtool.infoBlocks(name), `the facts of ${name}`);
      const text = await packageOf(page, name).textContent();
      assert.ok(!text.includes('the window reads'), `${name} shows: ${text}`);
      assert.equal(await packageOf(page, name).locator('.note').count(), 0, 'a note');
    });
  }
  // What the cards leave out, umxtool -v says of the Unreal Tournament and
  // Deus Ex packages.
  for (const name of ['Foundry.umx', 'Mission.umx']) {
    assert.match(umxtool.run(['info', '-v', name]).stderr, /^umxtool: note: .*: the window reads File Pos= \d+ here\n$/,
      `umxtool info -v ${name}`);
    assert.equal(umxtool.run(['info', name]).stderr, '', `umxtool info ${name}`);
  }
});

test('the page shows the version umxtool has', async () => {
  const version = umxtool.version();
  assert.match(version, /^\d+\.\d+\.\d+/);
  const alone = new RegExp(`(^|[^0-9.])${version.replace(/\./g, '\\.')}($|[^0-9.])`);
  // The core tells its version once it has started.
  const text = await until(() => page.locator('body').textContent(), (t) => alone.test(t));
  assert.match(text, alone, `the page does not show version ${version}`);
});

test('packages are listed in the order umxtool rip numbers them', async () => {
  const folder = path.join(scratch, 'natural-order');
  fs.mkdirSync(folder, { recursive: true });
  const names = ['Song10.umx', 'song9.umx', 'Song2.umx', 'Song1.umx'];
  for (const name of names) fs.copyFileSync(packagePath('Foundry.umx'), path.join(folder, name));
  await page.locator('input#open').setInputFiles(names.map((n) => path.join(folder, n)));
  const listed = () => page.locator('[data-row]').evaluateAll((all) =>
    all.map((r) => r.dataset.row).filter((n) => /^song/i.test(n)));
  await eventuallyEqual(listed, ['Song1.umx', 'Song2.umx', 'song9.umx', 'Song10.umx'], 'the order of the list');
});

test('folders named as what every object has are folders like any other', async () => {
  const folder = path.join(scratch, 'Odd');
  const names = ['constructor', '__proto__', 'toString', 'hasOwnProperty'];
  for (const name of names) {
    fs.mkdirSync(path.join(folder, name), { recursive: true });
    fs.copyFileSync(packagePath('Foundry.umx'), path.join(folder, name, 'Foundry.umx'));
  }
  await page.locator('input#open-folder').setInputFiles(folder);
  for (const name of names) await openDetails(page, `Odd/${name}/Foundry.umx`);
  const expected = umxtool.infoBlocks('Foundry.umx');
  const factsAt = (where) => page.locator(`[data-path=${cssString(where)}] [data-module] .facts`).evaluateAll(
    (all) => all.map((f) => f.textContent.split('\n').map((l) => l.trimEnd()).filter((l) => l !== '')));
  for (const name of names) {
    const where = `Odd/${name}/Foundry.umx`;
    await eventuallyEqual(() => factsAt(where), expected, `the facts of ${where}`);
  }
});

// A dedicated server's copy has nothing to play: the queue passes it over.
test('Play all passes over a package whose music holds no module', async () => {
  await open(page, ['Stub.umx']);
  await page.getByRole('searchbox', { name: 'Filter' }).fill('stub');
  await button(page, 'Play all').click();
  await eventuallyEqual(() => page.locator('#status').textContent(),
    'Nothing to play: no section of the packages shown can be played.', 'what Play all says');
  await page.getByRole('searchbox', { name: 'Filter' }).fill('');
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});

// The list on a page of its own: a folder of three games' Music folders,
// and a package lying outside any.
const games = path.join(scratch, 'Games');
const layout = [
  ['Deus Ex/MUSIC/Mission.umx', 'Deus Ex'],
  ['Loose/Twin.umx', ''],
  ['UnrealTournament/Music/Foundry.umx', 'UnrealTournament'],
];
const inGames = (where) => `Games/${where}`;
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
const clock = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.floor(seconds) % 60).padStart(2, '0')}`;
// The sum of every section of every module, as umxtool sections times them.
const seconds = (name) => umxtool.sections(name).flat().reduce((sum, { duration }) => {
  const [m, s] = duration.split(':');
  return sum + Number(m) * 60 + Number(s);
}, 0);
const expectedRow = ([where, game]) => {
  const name = path.basename(where);
  return { name, game, modules: plural(umxtool.infoBlocks(name).length, 'module'), length: clock(seconds(name)) };
};

let listPage, listErrors;
const shownRows = () => listPage.locator('[data-row]').evaluateAll((all) => all.filter((r) => !r.hidden).map((r) => ({
  name: r.querySelector('.row-name').textContent,
  game: r.querySelector('.row-game').textContent,
  modules: r.querySelector('.row-modules').textContent,
  length: r.querySelector('.row-length').textContent,
})));
const shownNames = async () => (await shownRows()).map((r) => r.name);
const status = () => listPage.locator('#status').textContent();

test('a folder lists one row per package: its name, game folder, modules and length', async () => {
  for (const [where] of layout) {
    fs.mkdirSync(path.join(games, path.dirname(where)), { recursive: true });
    fs.copyFileSync(packagePath(path.basename(where)), path.join(games, where));
  }
  ({ page: listPage, errors: listErrors } = await load(browser));
  await listPage.locator('input#open-folder').setInputFiles(games);
  await eventuallyEqual(shownRows, layout.map(expectedRow), 'the rows');
  assert.equal(await listPage.locator('[data-row] [data-package]').count(), 0, 'details made before they were opened');
  // As a screen reader meets it: a list item, a button that opens the
  // details, and a button that removes it.
  const snapshot = await rowOf(listPage, inGames(layout[0][0])).ariaSnapshot();
  assert.match(snapshot, /^- listitem:\n  - button "Mission\.umx"\n  - text: Deus Ex 1 module 0:\d\d\n  - button "Remove Mission\.umx"$/,
    snapshot);
});

test('details open on demand and close again', async () => {
  const where = inGames('Loose/Twin.umx');
  const name = rowOf(listPage, where).getByRole('button', { name: 'Twin.umx', exact: true });
  await name.click();
  assert.equal(await name.getAttribute('aria-expanded'), 'true');
  await eventuallyEqual(() => facts(listPage, 'Twin.umx'), umxtool.infoBlocks('Twin.umx'), 'the facts of Twin.umx');
  assert.ok(await packageOf(listPage, 'Twin.umx').isVisible(), 'the details are not shown');
  assert.equal(await listPage.locator('[data-row] [data-package]').count(), 1, 'details of other rows made');
  await name.click();
  assert.equal(await name.getAttribute('aria-expanded'), 'false');
  assert.equal(await packageOf(listPage, 'Twin.umx').isVisible(), false, 'the details are still shown');
});

test('the filter keeps the rows whose name or game folder holds what is typed', async (t) => {
  const all = layout.map(([where]) => path.basename(where));
  const cases = [['deus', ['Mission.umx']], ['TWIN', ['Twin.umx']], ['tournament', ['Foundry.umx']],
    ['.umx', all], ['Quake', []], ['', all]];
  const filter = listPage.getByRole('searchbox', { name: 'Filter' });
  for (const [typed, expected] of cases) {
    await t.test(`"${typed}"`, async () => {
      await filter.fill(typed);
      await eventuallyEqual(shownNames, expected, `the rows for "${typed}"`);
      assert.equal(await listPage.locator('#list-count').textContent(),
        expected.length === all.length ? '3 packages' : `${expected.length} of 3 packages shown`);
    });
  }
});

test('rows sort by name and by length, and back in the order opened', async (t) => {
  const byLength = [...layout].sort((a, b) => seconds(path.basename(a[0])) - seconds(path.basename(b[0])))
    .map(([where]) => path.basename(where));
  const cases = [
    ['name', ['Foundry.umx', 'Mission.umx', 'Twin.umx']],
    ['length', byLength],
    ['length-longest', [...byLength].reverse()],
    ['opened', ['Mission.umx', 'Twin.umx', 'Foundry.umx']],
  ];
  assert.notDeepStrictEqual(byLength, cases[3][1], 'the lengths sort as opened: the check would tell nothing');
  const sort = listPage.getByRole('combobox', { name: 'Sort by' });
  for (const [by, expected] of cases) {
    await t.test(by, async () => {
      await sort.selectOption(by);
      await eventuallyEqual(shownNames, expected, `sorted by ${by}`);
    });
  }
});

test('a folder opened twice, or a file of it opened alone, is listed once', async () => {
  const paths = () => listPage.locator('[data-row]').evaluateAll((all) => all.map((r) => r.dataset.row));
  const before = layout.map(([where]) => inGames(where));
  await listPage.locator('input#open-folder').setInputFiles(games);
  await until(status, (text) => text.startsWith('Opened'));
  assert.deepStrictEqual(await paths(), before, 'the folder opened again');
  // The same file picked alone: the row keeps the path that names its game.
  await listPage.locator('input#open').setInputFiles(path.join(games, layout[2][0]));
  await eventuallyEqual(status, 'Foundry.umx is listed already.', 'the status');
  assert.deepStrictEqual(await paths(), before, 'the file opened alone');
  // Another file of the same name and size, changed at another time, is another package.
  const other = path.join(scratch, 'Other');
  fs.mkdirSync(other, { recursive: true });
  fs.copyFileSync(packagePath('Foundry.umx'), path.join(other, 'Foundry.umx'));
  fs.utimesSync(path.join(other, 'Foundry.umx'), new Date(2001, 0, 1), new Date(2001, 0, 1));
  await listPage.locator('input#open').setInputFiles(path.join(other, 'Foundry.umx'));
  await eventuallyEqual(paths, [...before, 'Foundry.umx'], 'another file of the same name');
  // A file opened alone, then its folder: one row, by the folder's path.
  const later = path.join(scratch, 'Later');
  fs.mkdirSync(path.join(later, 'Rune', 'Music'), { recursive: true });
  fs.copyFileSync(packagePath('Credits.umx'), path.join(later, 'Rune', 'Music', 'Credits.umx'));
  await listPage.locator('input#open').setInputFiles(path.join(later, 'Rune', 'Music', 'Credits.umx'));
  await eventuallyEqual(paths, [...before, 'Foundry.umx', 'Credits.umx'], 'the file alone');
  await listPage.locator('input#open-folder').setInputFiles(later);
  await eventuallyEqual(paths, [...before, 'Foundry.umx', 'Later/Rune/Music/Credits.umx'], 'then its folder');
  await eventuallyEqual(() => rowOf(listPage, 'Later/Rune/Music/Credits.umx').locator('.row-game').textContent(), 'Rune',
    'its game folder');
});

test('arrows move between rows, Enter opens and closes a row', async () => {
  const focusedRow = () => listPage.evaluate(() => document.activeElement.closest('[data-row]')?.dataset.row ?? null);
  const rows = await listPage.locator('[data-row]').evaluateAll((all) => all.map((r) => r.dataset.row));
  await rowOf(listPage, rows[0]).locator('.row-name').focus();
  const moves = [['ArrowDown', 1], ['ArrowDown', 2], ['ArrowUp', 1], ['End', rows.length - 1], ['ArrowDown', rows.length - 1],
    ['Home', 0], ['ArrowUp', 0]];
  for (const [key, at] of moves) {
    await listPage.keyboard.press(key);
    assert.equal(await focusedRow(), rows[at], `after ${key}`);
  }
  const name = rowOf(listPage, rows[0]).locator('.row-name');
  await listPage.keyboard.press('Enter');
  assert.equal(await name.getAttribute('aria-expanded'), 'true', 'Enter opened it');
  await packageOf(listPage, path.basename(rows[0])).locator('[data-module] .facts').waitFor();
  await listPage.keyboard.press('Enter');
  assert.equal(await name.getAttribute('aria-expanded'), 'false', 'Enter closed it');
});

test('a row is removed by its button, and all of them by Remove all', async () => {
  const before = await shownNames();
  await listPage.getByRole('button', { name: 'Remove Twin.umx', exact: true }).click();
  await eventuallyEqual(shownNames, before.filter((n) => n !== 'Twin.umx'), 'the rows');
  assert.equal(await status(), 'Removed Twin.umx.');
  // Save all saves what is listed, and nothing of what was removed.
  const got = await download(listPage, button(listPage, 'Save all'));
  const saved = members(got.bytes).map((m) => m.name).sort();
  assert.equal(saved.length, before.length - 1, `saved: ${saved.join(', ')}`);
  assert.ok(!saved.some((n) => n.startsWith('Twin')), `saved: ${saved.join(', ')}`);
  await button(listPage, 'Remove all').click();
  await eventuallyEqual(shownNames, [], 'the rows');
  assert.equal(await status(), `Removed ${before.length - 1} packages.`);
  assert.ok(await button(listPage, 'Save all').isDisabled(), 'Save all with nothing listed');
});

// A game's whole Music folder is found at a glance: 32 packages take two
// screens of 1280×800 at most, and a phone's width scrolls only down.
test('32 packages fit in two screens, and a phone needs no sideways scrolling', async (t) => {
  const folder = path.join(scratch, 'ThirtyTwo', 'Music');
  fs.mkdirSync(folder, { recursive: true });
  for (let i = 1; i <= 32; ++i) fs.copyFileSync(packagePath('Twin.umx'), path.join(folder, `Song${i}.umx`));
  await listPage.setViewportSize({ width: 1280, height: 800 });
  await listPage.locator('input#open-folder').setInputFiles(path.dirname(folder));
  await until(() => listPage.locator('[data-row]').count(), (n) => n === 32);
  const height = await listPage.locator('#rows').evaluate((list) => list.getBoundingClientRect().height);
  assert.ok(height <= 1600, `the rows take ${height} px`);
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await t.test(`${width}×${height}`, async () => {
      await listPage.setViewportSize({ width, height });
      await openDetails(listPage, 'ThirtyTwo/Music/Song1.umx');
      const wide = await listPage.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= width, `the page is ${wide} px wide`);
    });
  }
});

test('the list\'s page threw nothing', () => {
  assert.deepStrictEqual(listErrors, []);
});
