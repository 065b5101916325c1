// The page in one file, opened from the disk as a double click opens it:
// it lists, plays, saves, renders and zips as the served page does, with
// nothing beside it and nothing asked of a network.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { button, download, facts, loadedFor, moduleOf } from './lib/browser.mjs';
import { eventuallyEqual, until } from './lib/poll.mjs';
import { singleFile } from './lib/setup.mjs';
import * as umxtool from './lib/umxtool.mjs';
import { members } from './lib/zip.mjs';

if (!fs.existsSync(singleFile)) throw new Error(`${singleFile} is missing: ./dev web --build makes it`);

const packages = ['Foundry.umx', 'Twin.umx'];
let page, errors;
const requests = [];
loadedFor(packages, (loaded) => {
  ({ page, errors } = loaded);
  page.context().on('request', (r) => { if (!/^(file|data|blob):/.test(r.url())) requests.push(r.url()); });
}, pathToFileURL(singleFile).href);

test('it lists what umxtool info lists', async () => {
  for (const name of packages)
    await eventuallyEqual(() => facts(page, name), umxtool.infoBlocks(name), `the facts of ${name}`);
});

test('Save, Render and Save all download what umxtool makes', async () => {
  const module = moduleOf(page, 'Twin.umx', 2);
  const saved = await download(page, button(module, 'Save'));
  assert.ok(saved.bytes.equals(umxtool.extract(['Twin.umx'])[1].bytes), 'Save');
  // The encoders are a second WebAssembly module, loaded on the first render.
  await module.getByRole('combobox', { name: 'Format', exact: true }).selectOption('wav');
  const rendered = await download(page, button(module, 'Render'));
  assert.ok(rendered.bytes.equals(fs.readFileSync(umxtool.render('Twin.umx', 'wav', ['--module', '2']))), 'Render WAV');
  const zip = await download(page, button(page, 'Save all'));
  assert.deepStrictEqual(members(zip.bytes).map((m) => m.name).sort(),
    umxtool.extract(packages).map((m) => m.name).sort());
});

test('Play starts the music through the audio worklet', async () => {
  await button(moduleOf(page, 'Foundry.umx', 1), 'Play').click();
  const state = await until(() => page.locator('#now-playing').getAttribute('data-state'), (s) => s === 'playing');
  assert.equal(state, 'playing', await page.locator('#status').textContent());
  await button(moduleOf(page, 'Foundry.umx', 1), 'Stop').click();
});

// From the disk there is no service worker to stream a zip through: the
// zip goes where the user saves it (showSaveFilePicker, here a writable that
// keeps what it is given).
test('Rip to zip writes umxtool rip\'s album where the user saves it', async () => {
  await page.evaluate(() => {
    window.saved = null;
    window.showSaveFilePicker = async ({ suggestedName }) => ({
      createWritable: async () => {
        const chunks = [];
        return {
          write: async (chunk) => { chunks.push(new Uint8Array(chunk)); },
          close: async () => { window.saved = { name: suggestedName, bytes: [...new Uint8Array(await new Blob(chunks).arrayBuffer())] }; },
          abort: async () => { chunks.length = 0; },
        };
      },
    });
  });
  await button(page, 'Rip album').click();
  await page.locator('select#rip-format').selectOption('wav');
  await button(page, 'Rip to zip').click();
  const saved = await until(() => page.evaluate(() => window.saved), (s) => s !== null, { timeout: 60000 });
  assert.ok(saved, 'nothing was saved');
  const out = umxtool.freshDir('rip');
  umxtool.run(['rip', '--format', 'wav', '-o', out, ...packages]);
  const album = path.join(out, 'Foundry');
  assert.equal(saved.name, 'Foundry.zip');
  const got = members(Buffer.from(saved.bytes)).filter((m) => !m.name.endsWith('rip.json'));
  const expected = fs.readdirSync(album).filter((n) => n !== 'rip.json').sort();
  assert.deepStrictEqual(got.map((m) => m.name).sort(), expected.map((n) => `Foundry/${n}`));
  for (const m of got)
    assert.ok(m.bytes.equals(fs.readFileSync(path.join(out, m.name))), `${m.name}: not umxtool's bytes`);
  await button(page, 'Close').click();
});

// Cancelling the picker where the zip would be saved cancels the rip:
// nothing failed.
test('Rip to zip whose save is cancelled in the picker stops quietly', async () => {
  await page.evaluate(() => {
    window.showSaveFilePicker = async () => { throw new DOMException('The user aborted a request.', 'AbortError'); };
  });
  await button(page, 'Rip album').click();
  await button(page, 'Rip to zip').click();
  await page.locator('#status').filter({ hasText: 'Rip cancelled.' }).waitFor();
  assert.equal(await page.locator('#rip-form [data-error]').count(), 0);
  assert.ok(await page.locator('#rip-summary').isHidden(), 'a summary was shown');
  assert.ok(await button(page, 'Rip to zip').isEnabled(), 'Rip to zip stays disabled');
  await button(page, 'Close').click();
});

test('nothing was asked of a network, and the page threw nothing', () => {
  assert.deepStrictEqual(requests, []);
  assert.deepStrictEqual(errors, []);
});
