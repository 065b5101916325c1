// The page needs the network once: after it has loaded nothing leaves it,
// whatever a person does, and a second visit works with no network at all.
// The encoders load with the first render, from the service worker's cache.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { button, download, facts, launch, load, moduleOf, open } from './lib/browser.mjs';
import { eventuallyEqual } from './lib/poll.mjs';
import { modulePath, siteUrl } from './lib/setup.mjs';
import * as umxtool from './lib/umxtool.mjs';

let browser, context, page, errors;
const requests = [];
let watching = false;
before(async () => {
  browser = await launch();
  ({ context, page, errors } = await load(browser));
  // Loaded: the service worker holds what it keeps, and nothing is in flight.
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
  await page.waitForLoadState('networkidle');
  // The context sees the page's requests and the service worker's own.
  context.on('request', (r) => { if (watching && /^(https?|wss?):/.test(r.url())) requests.push(r); });
  watching = true;
});
after(() => browser?.close());

test('the page has a service worker and a manifest', async () => {
  const worker = await page.evaluate(async () => (await navigator.serviceWorker.getRegistration())?.active?.scriptURL);
  assert.ok(worker?.startsWith(new URL('.', siteUrl).href), `the service worker: ${worker}`);
  const href = await page.locator('link[rel="manifest"]').getAttribute('href');
  assert.ok(href, 'no <link rel="manifest">');
  // Fetched from here, not by the page, which must fetch nothing more.
  const url = new URL(href, siteUrl);
  const response = await fetch(url);
  assert.equal(response.status, 200, `${url}`);
  const manifest = await response.json();
  assert.ok(manifest.name || manifest.short_name, 'the manifest names no app');
  assert.ok(manifest.start_url, 'the manifest has no start_url');
  for (const icon of manifest.icons ?? [])
    assert.equal((await fetch(new URL(icon.src, url))).status, 200, `the icon ${icon.src}`);
});

test('nothing leaves the page after it has loaded', async () => {
  await open(page, ['Foundry.umx', 'Twin.umx']);
  await eventuallyEqual(() => facts(page, 'Twin.umx'), umxtool.infoBlocks('Twin.umx'), 'the facts of Twin.umx');
  await moduleOf(page, 'Twin.umx', 2).locator('[data-section]').first().waitFor({ state: 'attached' });
  const module = moduleOf(page, 'Foundry.umx', 1);
  await button(module, 'Play').click();
  await new Promise((resolve) => setTimeout(resolve, 300));
  await button(module, 'Stop').click();
  await download(page, button(module, 'Save'));
  const format = module.getByRole('combobox', { name: 'Format', exact: true });
  await download(page, button(module, 'Render'));
  await format.selectOption('flac');
  await download(page, button(module, 'Render'));
  await download(page, button(page, 'Save all'));
  await page.locator('input#pack-module').setInputFiles(modulePath('Credits.mod'));
  await page.locator('select#pack-version').selectOption('61');
  await page.locator('input#pack-name').fill('Offline');
  await download(page, button(page, 'Pack'));
  await format.selectOption('mp3');
  await download(page, button(module, 'Render'));
  watching = false;
  // Each named with where its answer came from, for whoever has to find it.
  const named = await Promise.all(requests.map(async (r) => {
    const response = await Promise.race([r.response().catch(() => null),
      new Promise((resolve) => setTimeout(resolve, 2000, null))]);
    const from = r.serviceWorker() ? 'asked by the service worker' :
      response?.fromServiceWorker() ? 'answered by the service worker' : 'answered by the server';
    return `${r.method()} ${r.url()} (${from})`;
  }));
  const encoders = (line) => /\/umx-render\.(js|wasm) \(answered by the service worker\)$/.test(line);
  assert.deepStrictEqual(named.filter((line) => !encoders(line)), []);
  assert.equal(named.filter(encoders).length, 2, 'the render module, loaded once from the cache');
});

test('a second visit loads and works offline', async () => {
  const failed = [];
  page.on('requestfailed', (r) => failed.push(`${r.url()}: ${r.failure()?.errorText}`));
  await context.setOffline(true);
  await page.reload({ waitUntil: 'load' });
  await page.locator('input#open').waitFor({ state: 'attached' });
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'no service worker serves it');
  await open(page, ['Credits.umx']);
  await eventuallyEqual(() => facts(page, 'Credits.umx'), umxtool.infoBlocks('Credits.umx'), 'the facts');
  const got = await download(page, button(moduleOf(page, 'Credits.umx', 1), 'Save'));
  assert.ok(got.bytes.equals(umxtool.extract(['Credits.umx'])[0].bytes), 'Save offline');
  assert.deepStrictEqual(failed, []);
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
