// Files that are not whole packages get umxtool's own message, and the
// page goes on opening the next file as if nothing had happened.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { button, download, facts, loadedFor, moduleOf, open, packageOf } from './lib/browser.mjs';
import { eventuallyEqual } from './lib/poll.mjs';
import * as umxtool from './lib/umxtool.mjs';

let page, errors;
loadedFor([], (loaded) => ({ page, errors } = loaded));

const shownError = (name) => packageOf(page, name).locator('[data-error]').textContent();

test('a damaged file shows umxtool\'s message, and the next package opens right', async (t) => {
  // Truncated.umx: Foundry.umx cut inside its module, before its tables.
  // Foreign.umx: a module renamed as a package.
  const cases = [['Truncated.umx', 'Credits.umx'], ['Foreign.umx', 'Mission.umx'], ['Tiny.umx', 'Twin.umx']];
  for (const [bad, next] of cases) {
    await t.test(`${bad}, then ${next}`, async () => {
      await open(page, [bad]);
      await eventuallyEqual(() => shownError(bad), umxtool.failure(bad), `the message for ${bad}`);
      assert.equal(await packageOf(page, bad).locator('[data-module]').count(), 0, 'a failed file lists no module');
      await open(page, [next]);
      await eventuallyEqual(() => facts(page, next), umxtool.infoBlocks(next), `the facts of ${next}`);
    });
  }
});

test('a damaged file among good ones in one pick fails alone', async () => {
  const names = ['Foundry.umx', 'Foreign.umx', 'Credits.umx'];
  await open(page, names);
  await eventuallyEqual(() => shownError('Foreign.umx'), umxtool.failure('Foreign.umx'), 'the message');
  for (const name of ['Foundry.umx', 'Credits.umx'])
    await eventuallyEqual(() => facts(page, name), umxtool.infoBlocks(name), `the facts of ${name}`);
});

test('a file name with markup in it shows as text', async () => {
  const name = '<b>Bold & Co.umx';
  await open(page, [name]);
  const element = packageOf(page, name);
  assert.equal(await element.getAttribute('data-package'), name);
  assert.ok((await element.textContent()).includes(name), `the name does not show as "${name}"`);
  assert.equal(await page.locator('b').count(), 0, 'the name made a <b> element');
  await eventuallyEqual(() => facts(page, name), umxtool.infoBlocks(name), 'its facts');
});

// A dedicated server's copy of a package keeps its music object without the
// module: listed with its facts, and why it has nothing to play, save or
// render, in the words umxtool's render refuses it with.
test('a music object without its module has no Play, Save or Render', async () => {
  await open(page, ['Stub.umx']);
  const module = moduleOf(page, 'Stub.umx', 1);
  await eventuallyEqual(() => facts(page, 'Stub.umx'), umxtool.infoBlocks('Stub.umx'), 'the facts');
  const refused = umxtool.run(['render', 'Stub.umx'], { ok: false }).stderr.replace(/^umxtool: /, '').trim();
  assert.equal(refused, 'Stub.umx: module 1 (Stub) holds no module data, as in a dedicated server\'s copy of a package');
  await eventuallyEqual(() => module.locator('[data-error]').textContent(), refused, 'why');
  for (const name of ['Play', 'Stop', 'Restart', 'Save', 'Render', 'Cancel'])
    assert.equal(await button(module, name).count(), 0, `the stub has a button ${name}`);
  assert.equal(await module.getByRole('combobox').count(), 0, 'the stub has a section or format to choose');
});

// Save all over everything this group opened, the damaged files and the
// stub among them: a summary, and what could not be saved below it, as
// umxtool extract says it of the same files.
test('Save all sums up what it saved and lists what it could not', async () => {
  const opened = await page.locator('[data-package]').evaluateAll((all) => [...new Set(all.map((p) => p.dataset.path))]);
  const got = await download(page, button(page, 'Save all'));
  const extract = umxtool.run(['extract', '-o', umxtool.freshDir('extract'), ...opened], { ok: false });
  const saved = extract.stdout.split('\n').filter((l) => l.includes(' -> '));
  const from = new Set(saved.map((l) => l.slice(0, l.indexOf(' -> '))));
  const failed = extract.stderr.split('\n').filter(Boolean).map((l) => l.replace(/^umxtool: /, ''));
  assert.ok(failed.length >= 4 && saved.length > 0, `extract saved ${saved.length} and failed ${failed.length}`);
  assert.equal(got.name, 'umx-modules.zip');
  await eventuallyEqual(() => page.locator('#status').textContent(),
    `Saved ${saved.length} modules from ${from.size} packages into umx-modules.zip; ${failed.length} could not be saved.`,
    'the summary');
  const details = await page.locator('#save-all-details li').allTextContents();
  assert.deepStrictEqual([...details].sort(), [...failed].sort());
  assert.equal(await page.locator('#save-all-details').isVisible(), true, 'the details are hidden');
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
