// Rip to folder when something stops it: the page closed at any change it
// makes to the album's folder, the folder full. Whatever stopped it, the
// next rip finishes the album as a clean one makes it, touches no file of
// its user's and leaves nothing half made. The folders are the origin's
// private file system, as the rip group picks them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { button, launch } from './lib/browser.mjs';
import { modules, scratch, siteUrl } from './lib/setup.mjs';
import * as umxtool from './lib/umxtool.mjs';

const ALBUM = 'Ring';
let browser, context;
const errors = [];
const pages = {};

// Foundry.s3m retitled, and played at another tempo so that each sounds
// unlike the others: two modules of one title, whose packages swap names
// between the two albums (their tracks' names make a ring), one that only
// the first album holds and one only the second.
function variant(title, tempo) {
  const bytes = Buffer.from(fs.readFileSync(path.join(modules, 'Foundry.s3m')));
  bytes.fill(0, 0, 28);
  bytes.write(title, 0, 'latin1');
  if (tempo) bytes[0x32] = tempo;
  const file = path.join(scratch, `${title}-${tempo || 'as-made'}.s3m`);
  fs.writeFileSync(file, bytes);
  return file;
}
function albumOf(which, packages) {
  const music = path.join(scratch, which, ALBUM, 'Music');
  fs.mkdirSync(music, { recursive: true });
  for (const [name, module, object] of packages)
    umxtool.run(['pack', '--version', '69', '--name', object, '-o', path.join(music, name), module]);
  return path.join(scratch, which, ALBUM);
}
const ringOne = variant('Ring');
const ringTwo = variant('Ring', 160);
const first = albumOf('first', [['A.umx', ringOne, 'Ring'], ['B.umx', ringTwo, 'Ring'], ['C.umx', variant('Gone', 100), 'Gone']]);
const second = albumOf('second', [['A.umx', ringTwo, 'Ring'], ['B.umx', ringOne, 'Ring'], ['E.umx', variant('New', 190), 'New']]);
const OPTIONS = ['--format', 'flac', '--loops', '1', '--fade', '0'];

// What umxtool rip makes of an album's folder, from nothing: {name: bytes}.
function cleanRip(album) {
  const out = umxtool.freshDir('clean');
  // From beside the album's folder, as the page names the packages.
  umxtool.run(['rip', ...OPTIONS, '-o', out, path.join(ALBUM, 'Music')], { cwd: path.dirname(album) });
  const dir = path.join(out, ALBUM);
  return Object.fromEntries(fs.readdirSync(dir).map((n) => [n, fs.readFileSync(path.join(dir, n))]));
}

async function opened(album) {
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e.stack || e)));
  await page.goto(siteUrl, { waitUntil: 'load' });
  await page.locator('input#open-folder').setInputFiles(album);
  await page.locator('[data-row]').nth(2).waitFor({ timeout: 15000 });
  await button(page, 'Rip album').click();
  await page.locator('select#rip-format').selectOption('flac');
  await page.locator('input#rip-loops').fill('1');
  await page.locator('input#rip-fade').fill('0');
  return page;
}

before(async () => {
  browser = await launch();
  context = await browser.newContext();
  context.setDefaultTimeout(10000);
  await context.addInitScript(() => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle(window.pickedFolder, { create: true });
    };
  });
  pages.first = await opened(first);
  pages.second = await opened(second);
});
after(() => browser?.close());

// The rip's end: its summary, or why it failed.
async function ripInto(page, folder, fault) {
  await page.evaluate(({ folder, fault }) => { window.pickedFolder = folder; window.umxRipFault = fault; }, { folder, fault });
  await button(page, 'Rip to folder').click();
  const end = page.locator('#rip-summary:visible, #rip-form [data-error]').first();
  await end.waitFor({ timeout: 120000 });
  await page.locator('#rip-cancel').waitFor({ state: 'hidden' });
  const error = await page.locator('#rip-form [data-error]').allTextContents();
  return error.length > 0 ? { error: error[0] } : { outcome: await page.locator('#rip-outcome').textContent() };
}

// The album's folder in the private file system: {name: Buffer}.
async function folderOf(page, folder) {
  const files = await page.evaluate(async ({ folder, album }) => {
    const root = await navigator.storage.getDirectory();
    const dir = await (await root.getDirectoryHandle(folder)).getDirectoryHandle(album);
    const got = {};
    for await (const [name, handle] of dir.entries()) got[name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
    return got;
  }, { folder, album: ALBUM });
  return Object.fromEntries(Object.entries(files).map(([n, b]) => [n, Buffer.from(b)]));
}

// `from`'s album copied whole into a fresh `to` (its files' times are the
// copy's: the rip knows them by their bytes).
function copyFolder(page, from, to) {
  return page.evaluate(async ({ from, to, album }) => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry(to, { recursive: true }).catch(() => {});
    const source = await (await root.getDirectoryHandle(from)).getDirectoryHandle(album);
    const target = await (await root.getDirectoryHandle(to, { create: true })).getDirectoryHandle(album, { create: true });
    for await (const [name, handle] of source.entries()) {
      const writable = await (await target.getFileHandle(name, { create: true })).createWritable();
      await writable.write(await handle.getFile());
      await writable.close();
    }
  }, { from, to, album: ALBUM });
}

const timeless = (json) => JSON.parse(json, (key, value) => (key === 'modified' ? undefined : value));

// The album as a clean rip makes it, beside the user's own files as they
// were; nothing empty, nothing of the rip's own hidden beside them.
function assertFinished(got, clean, users, what) {
  for (const [name, bytes] of Object.entries(users))
    assert.ok(got[name] && got[name].equals(bytes), `${what}: the user's ${name} was touched`);
  const ripped = Object.fromEntries(Object.entries(got).filter(([n]) => !(n in users)));
  assert.deepStrictEqual(Object.keys(ripped).sort(), Object.keys(clean).sort(), `${what}: the files`);
  for (const [name, bytes] of Object.entries(clean)) {
    if (name === 'rip.json') assert.deepStrictEqual(timeless(ripped[name].toString()), timeless(bytes.toString()), `${what}: rip.json`);
    else assert.ok(ripped[name].equals(bytes), `${what}: ${name} is not the clean rip's`);
  }
}

function assertNothingHalfMade(got, what) {
  for (const [name, bytes] of Object.entries(got)) {
    assert.ok(bytes.length > 0, `${what}: ${name} is empty`);
    assert.ok(!name.startsWith('.rip-') && !name.endsWith('.crswap'), `${what}: ${name} was left`);
  }
}

test('A rip stopped at any change it makes to the folder is finished by the next, as a clean rip makes the album', async () => {
  const users = { 'notes.txt': Buffer.from('my own notes\n') };
  assert.match((await ripInto(pages.first, 'base')).outcome, /^Ripped Ring: 6 tracks made, 0 kept, 0 retagged, 0 failed\.$/);
  await pages.first.evaluate(async ({ album, text }) => {
    const root = await navigator.storage.getDirectory();
    const dir = await (await root.getDirectoryHandle('base')).getDirectoryHandle(album);
    const writable = await (await dir.getFileHandle('notes.txt', { create: true })).createWritable();
    await writable.write(text);
    await writable.close();
  }, { album: ALBUM, text: users['notes.txt'].toString() });
  const clean = cleanRip(second);

  // The rerun renders, moves its tracks round a ring, retags and removes:
  // stopped before each of its changes in turn, until one runs whole.
  let stops = 0;
  for (let at = 1; at < 200; ++at) {
    await copyFolder(pages.second, 'base', 'crash');
    const stopped = await ripInto(pages.second, 'crash', { at });
    if (stopped.outcome) {
      assert.match(stopped.outcome, /^Ripped Ring: 2 tracks made, 0 kept, 4 retagged, 0 failed\.$/);
      assertFinished(await folderOf(pages.second, 'crash'), clean, users, 'a rip that was never stopped');
      break;
    }
    assert.equal(stopped.error, 'the page stopped', `stopped at change ${at}`);
    stops += 1;
    const again = await ripInto(pages.second, 'crash', undefined);
    assert.match(again.outcome || again.error, /^Ripped Ring: \d+ tracks? made, \d+ kept, \d+ retagged, 0 failed\.$/, `the rip after change ${at}`);
    const got = await folderOf(pages.second, 'crash');
    assertNothingHalfMade(got, `stopped at change ${at}`);
    assertFinished(got, clean, users, `stopped at change ${at}`);
  }
  // Every render, move, retag, removal and write of the manifest is a change.
  assert.ok(stops >= 16, `stopped only ${stops} times`);
});

test('A full folder stops the rip at once; the next rip finishes the album', async () => {
  const page = pages.first;
  // Room for the manifest and about two tracks.
  const full = await ripInto(page, 'full', { full: 240_000 });
  assert.equal(full.error, undefined);
  const stopped = /^Stopped: the folder is full; (\d+) tracks? (?:is|are) whole in Ring \((\d+) tracks? made, 0 kept, 0 retagged, (\d+) failed\)\.$/.exec(full.outcome);
  assert.ok(stopped, full.outcome);
  const got = await folderOf(page, 'full');
  for (const [name, bytes] of Object.entries(got)) assert.ok(bytes.length > 0, `${name} is empty`);
  const tracks = Object.keys(got).filter((n) => /^\d\d .*\.flac$/.test(n));
  assert.equal(tracks.length, Number(stopped[1]), `the tracks whole: ${tracks.join(', ')}`);
  assert.ok(tracks.length > 0 && tracks.length < 6, `${tracks.length} tracks are whole`);
  assert.ok(Number(stopped[3]) > 0, 'no failure told');
  assert.ok((await page.locator('#rip-notes li.failed').allTextContents()).some((n) => n.endsWith('(the folder is full)')));

  const again = await ripInto(page, 'full', undefined);
  const finishedBy = /^Ripped Ring: (\d+) tracks? made, (\d+) kept, 0 retagged, 0 failed\.$/.exec(again.outcome || again.error);
  assert.ok(finishedBy, again.outcome || again.error);
  assert.equal(Number(finishedBy[1]) + Number(finishedBy[2]), 6, again.outcome);
  const finished = await folderOf(page, 'full');
  assertNothingHalfMade(finished, 'after the full folder');
  assertFinished(finished, cleanRip(first), {}, 'after the full folder');
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
