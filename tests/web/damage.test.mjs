// Files that are not whole packages get umxtool's own message, and the
// page goes on opening the next file as if nothing had happened.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { facts, loadedFor, open, packageOf } from './lib/browser.mjs';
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

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
