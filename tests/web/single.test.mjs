// The page in one file, opened from the disk as a double click opens it:
// it lists, plays, saves, renders and zips as the served page does, with
// nothing beside it and nothing asked of a network.
import assert from 'node:assert/strict';
import fs from 'node:fs';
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

test('nothing was asked of a network, and the page threw nothing', () => {
  assert.deepStrictEqual(requests, []);
  assert.deepStrictEqual(errors, []);
});
