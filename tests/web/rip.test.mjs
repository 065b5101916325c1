// Rip album: the whole opened folder as the album umxtool rip makes of it,
// into a zip and into a picked folder (the origin's private file system,
// which has the same interface as a folder the user picks).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { button, download, launch } from './lib/browser.mjs';
import { eventuallyEqual, until } from './lib/poll.mjs';
import { ripRoot, scratch, siteUrl } from './lib/setup.mjs';
import * as umxtool from './lib/umxtool.mjs';
import { members } from './lib/zip.mjs';

const ALBUM = 'Game';
let browser, context, page;
const errors = [];

before(async () => {
  browser = await launch();
  context = await browser.newContext({ acceptDownloads: true });
  context.setDefaultTimeout(10000);
  // "Rip to folder" picks a folder of the origin's own file system.
  await context.addInitScript(() => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle(window.pickedFolder || 'picked', { create: true });
    };
  });
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e.stack || e)));
  await page.goto(siteUrl, { waitUntil: 'load' });
  // The zip streams through the service worker once it controls the page.
  await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 30000 });
  await page.locator('input#open-folder').setInputFiles(path.join(ripRoot, ALBUM));
  await until(() => page.locator('[data-row]').count(), (n) => n >= 5, { timeout: 15000 });
});
after(() => browser?.close());

// What umxtool rip makes of the same folder: {name: bytes}.
const made = new Map();
function umxtoolRip(format, extra = []) {
  const key = [format, ...extra].join(' ');
  if (!made.has(key)) {
    const out = umxtool.freshDir('rip');
    umxtool.run(['rip', '--format', format, ...extra, '-o', out, `${ALBUM}/Music`], { cwd: ripRoot });
    const dir = path.join(out, ALBUM);
    made.set(key, { dir, files: Object.fromEntries(fs.readdirSync(dir).map((n) => [n, fs.readFileSync(path.join(dir, n))])) });
  }
  return made.get(key);
}

// The manifest without the times the files were written.
function timeless(json) {
  return JSON.parse(json, (key, value) => (key === 'modified' ? undefined : value));
}

function assertSameAlbum(got, expected, what) {
  assert.deepStrictEqual(Object.keys(got).sort(), Object.keys(expected).sort(), `${what}: the file names`);
  for (const name of Object.keys(expected)) {
    if (name === 'rip.json') {
      assert.deepStrictEqual(timeless(got[name].toString()), timeless(expected[name].toString()), `${what}: rip.json`);
    } else {
      assert.ok(Buffer.from(got[name]).equals(expected[name]),
        `${what}: ${name} holds ${got[name].length} bytes against umxtool's ${expected[name].length}`);
    }
  }
}

async function openForm() {
  await button(page, 'Rip album').click();
  await page.locator('dialog#rip-form').waitFor({ state: 'visible' });
}

async function setForm({ format = 'flac', loops = 2 } = {}) {
  await page.locator('select#rip-format').selectOption(format);
  await page.locator('input#rip-loops').fill(String(loops));
}

const outcome = () => page.locator('#rip-outcome').textContent();
const notes = () => page.locator('#rip-notes li').allTextContents();

async function waitForOutcome() {
  await page.locator('#rip-summary, #rip-form [data-error]').first().waitFor({ state: 'visible', timeout: 120000 });
  const error = await page.locator('#rip-form [data-error]').allTextContents();
  assert.deepStrictEqual(error, [], 'the rip failed');
  return outcome();
}

// The picked folder's album as {name: bytes, and lastModified apart}.
function readPicked(folder) {
  return page.evaluate(async ({ folder, album }) => {
    const root = await navigator.storage.getDirectory();
    const dir = await (await root.getDirectoryHandle(folder)).getDirectoryHandle(album);
    const files = {};
    for await (const [name, handle] of dir.entries()) {
      const file = await handle.getFile();
      files[name] = { bytes: [...new Uint8Array(await file.arrayBuffer())], modified: file.lastModified };
    }
    return files;
  }, { folder, album: ALBUM });
}
const bytesOf = (files) => Object.fromEntries(Object.entries(files).map(([n, f]) => [n, Buffer.from(f.bytes)]));
const timesOf = (files) => Object.fromEntries(Object.entries(files).map(([n, f]) => [n, f.modified]));

test('Rip to zip downloads the album umxtool rip makes of the folder', async (t) => {
  await openForm();
  // Left empty, the album is named as umxtool names it: the folder above Music.
  await eventuallyEqual(() => page.locator('input#rip-album').getAttribute('placeholder'), ALBUM, 'the album\'s default name');
  for (const format of ['wav', 'flac']) {
    await t.test(format, async () => {
      await setForm({ format });
      const got = await download(page, button(page, 'Rip to zip'));
      assert.equal(got.name, `${ALBUM}.zip`);
      const zipped = {};
      for (const { name, bytes } of members(got.bytes)) {
        assert.ok(name.startsWith(`${ALBUM}/`), `${name} is in the album's folder`);
        zipped[name.slice(ALBUM.length + 1)] = bytes;
      }
      const expected = umxtoolRip(format);
      assertSameAlbum(zipped, expected.files, format);
      // The zip's manifest records sizes, never times: umxtool keeps its files.
      assert.ok(!zipped['rip.json'].toString().includes('"modified"'));
      assert.match(await waitForOutcome(), /^Ripped Game: 7 tracks made, 0 kept, 0 retagged, 0 failed\.$/);
      if (format === 'flac') {
        const where = umxtool.freshDir('unzipped');
        const unzipped = path.join(where, ALBUM);
        fs.mkdirSync(unzipped);
        for (const [name, bytes] of Object.entries(zipped)) fs.writeFileSync(path.join(unzipped, name), bytes);
        const tags = spawnSync('metaflac', ['--export-tags-to=-', path.join(unzipped, '01 Credits.flac')], { encoding: 'utf8' });
        assert.match(tags.stdout, /^ALBUM=Game$/m);
        assert.match(tags.stdout, /^TRACKNUMBER=1$/m);
        assert.match(tags.stdout, /^GENRE=Soundtrack$/m);
        // umxtool keeps every track of the unzipped album: none rendered again.
        const again = umxtool.run(['rip', '--format', 'flac', '-o', where, `${ALBUM}/Music`], { cwd: ripRoot });
        assert.match(again.stderr, /7 tracks were ripped before the same way and are whole: kept/);
      }
    });
  }
  // The notes are umxtool's: the stub and the module two packages hold.
  assert.ok((await notes()).some((n) => n.includes('Stub holds no module data: listed as a stub')), (await notes()).join('\n'));
});

test('Rip to folder writes umxtool\'s album; a second rip writes nothing', async () => {
  await page.evaluate(() => { window.pickedFolder = 'picked'; });
  await setForm({ format: 'flac' });
  await button(page, 'Rip to folder').click();
  assert.match(await waitForOutcome(), /^Ripped Game: 7 tracks made, 0 kept, 0 retagged, 0 failed\.$/);
  const first = await readPicked('picked');
  assertSameAlbum(bytesOf(first), umxtoolRip('flac').files, 'the picked folder');

  await button(page, 'Rip to folder').click();
  await page.locator('#rip-running').waitFor({ state: 'visible' }).catch(() => {});
  assert.match(await waitForOutcome(), /^Ripped Game: 0 tracks made, 7 kept, 0 retagged, 0 failed\.$/);
  assert.ok((await notes()).includes('7 tracks were ripped before the same way and are whole: kept'), (await notes()).join('\n'));
  const second = await readPicked('picked');
  assert.deepStrictEqual(timesOf(second), timesOf(first), 'a file was written again');
  assertSameAlbum(bytesOf(second), umxtoolRip('flac').files, 'the picked folder after the second rip');
});

test('Cancel leaves only whole tracks, and rip.json lists exactly those', async () => {
  await page.evaluate(() => { window.pickedFolder = 'cancelled'; });
  // A hundred loops: the sections that loop back take a while, so that
  // renders are under way when Cancel is clicked.
  await setForm({ format: 'flac', loops: 100 });
  await button(page, 'Rip to folder').click();
  await page.locator('#rip-state').filter({ hasText: / · now: / }).waitFor({ timeout: 60000 });
  await button(page, 'Cancel').click();
  assert.match(await waitForOutcome(), /^Cancelled: /);
  const files = bytesOf(await readPicked('cancelled'));
  const manifest = JSON.parse(files['rip.json'].toString());
  const tracks = Object.keys(files).filter((n) => n.endsWith('.flac')).sort();
  assert.ok(tracks.length < 7, `${tracks.length} tracks are there`);
  assert.deepStrictEqual(manifest.tracks.map((t) => t.file).sort(), tracks);
  for (const track of manifest.tracks) {
    assert.equal(files[track.file].length, track.bytes, `${track.file}: its size`);
    const where = path.join(umxtool.freshDir('cancelled'), track.file);
    fs.writeFileSync(where, files[track.file]);
    // A whole FLAC stream: every frame decodes and the MD5 of the whole holds.
    const checked = spawnSync('flac', ['-t', '-s', where], { encoding: 'utf8' });
    assert.equal(checked.status, 0, `${track.file}: ${checked.stderr}`);
  }
  // Nothing hidden or half written is left beside them.
  assert.deepStrictEqual(Object.keys(files).filter((n) => !n.endsWith('.flac')).sort(), ['Game.m3u8', 'rip.json']);
});

// The picked folder's album as {name: {size, sha256}}, and rip.json's text:
// a whole album read over to node at once is more than a page may hold.
function digestsOf(folder) {
  return page.evaluate(async ({ folder, album }) => {
    const root = await navigator.storage.getDirectory();
    const dir = await (await root.getDirectoryHandle(folder)).getDirectoryHandle(album);
    const files = {};
    for await (const [name, handle] of dir.entries()) {
      const file = await handle.getFile();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()));
      files[name] = { size: file.size, sha256: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
      if (name === 'rip.json') files[name].text = await file.text();
    }
    return files;
  }, { folder, album: ALBUM });
}
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

test('Cancel just after a track is whole leaves only whole files; the next rip finishes the album', async () => {
  await page.evaluate(() => { window.pickedFolder = 'cancelled-whole'; });
  await setForm({ format: 'flac', loops: 30 });
  await button(page, 'Rip to folder').click();
  await page.locator('#rip-state').filter({ hasText: /^[1-6] of 7 tracks done/ }).waitFor({ timeout: 60000 });
  await button(page, 'Cancel').click();
  assert.match(await waitForOutcome(), /^Cancelled: \d+ of 7 tracks of Game (is|are) whole \(/);
  const files = await digestsOf('cancelled-whole');
  const manifest = JSON.parse(files['rip.json'].text);
  for (const [name, file] of Object.entries(files)) {
    assert.ok(file.size > 0, `${name} is empty`);
    assert.ok(!name.startsWith('.'), `${name} was left`);
  }
  const tracks = Object.keys(files).filter((n) => n.endsWith('.flac')).sort();
  assert.ok(tracks.length >= 1 && tracks.length < 7, `${tracks.length} tracks are there`);
  assert.deepStrictEqual(manifest.tracks.map((t) => t.file).sort(), tracks);

  await button(page, 'Rip to folder').click();
  assert.match(await waitForOutcome(), new RegExp(`^Ripped Game: ${7 - tracks.length} tracks? made, ${tracks.length} kept, 0 retagged, 0 failed\\.$`));
  const finished = await digestsOf('cancelled-whole');
  const clean = umxtoolRip('flac', ['--loops', '30']).files;
  assert.deepStrictEqual(Object.keys(finished).sort(), Object.keys(clean).sort(), 'the file names');
  for (const [name, bytes] of Object.entries(clean)) {
    if (name === 'rip.json') assert.deepStrictEqual(timeless(finished[name].text), timeless(bytes.toString()), 'rip.json');
    else assert.equal(finished[name].sha256, sha256(bytes), `${name} is not umxtool's`);
  }
});

test('A zip whose download is cancelled fails the rip', async () => {
  await setForm({ format: 'flac', loops: 100 });
  const [file] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), button(page, 'Rip to zip').click()]);
  await file.cancel();
  await page.locator('#rip-form [data-error]').waitFor({ timeout: 60000 });
  assert.equal(await page.locator('#rip-form [data-error]').textContent(), 'the download was cancelled: no zip was made');
  assert.equal(await page.locator('#status').textContent(), 'Rip failed: the download was cancelled: no zip was made');
  assert.ok(await page.locator('#rip-summary').isHidden(), 'a summary was shown');
});

test('A cover that is no image is refused in the core\'s words', async () => {
  const notImage = path.join(scratch, 'notes.txt');
  fs.writeFileSync(notImage, 'not a picture');
  await page.locator('input#rip-cover').setInputFiles(notImage);
  await page.locator('#rip-form [data-error]').waitFor();
  assert.equal(await page.locator('#rip-form [data-error]').textContent(), 'notes.txt is neither a PNG nor a JPEG image');
  assert.equal(await page.locator('input#rip-cover').inputValue(), '');
});

test('A track past the page\'s 2 GiB fails alone, before a frame of it is rendered', async () => {
  const second = await context.newPage();
  second.on('pageerror', (e) => errors.push(String(e.stack || e)));
  await second.goto(siteUrl, { waitUntil: 'load' });
  await second.locator('input#open-folder').setInputFiles(path.join(ripRoot, 'Long'));
  await second.locator('[data-row]').first().waitFor();
  await button(second, 'Rip album').click();
  await second.locator('select#rip-format').selectOption('flac');
  await second.locator('input#rip-loops').fill('1000');
  await button(second, 'Rip to zip').click();
  await second.locator('#rip-summary').waitFor({ state: 'visible', timeout: 60000 });
  assert.match(await second.locator('#rip-outcome').textContent(), /: 0 tracks made, 0 kept, 0 retagged, 1 failed\.$/);
  const failures = await second.locator('#rip-notes li.failed').allTextContents();
  assert.equal(failures.length, 1, failures.join('\n'));
  assert.match(failures[0], /This render would make a file of about \d+\.\d GB; the page can make files up to 2 GiB\. Fewer loops, or umxtool, can make it\.$/);
  await second.close();
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
