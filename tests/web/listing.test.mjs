// What the page lists of each package, line for line what umxtool prints.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { cssString, facts, loadedFor, moduleOf, packageOf } from './lib/browser.mjs';
import { packagePath, scratch } from './lib/setup.mjs';
import { eventuallyEqual, until } from './lib/poll.mjs';
import * as umxtool from './lib/umxtool.mjs';

// Unreal Tournament, Deus Ex and Unreal layouts, two modules in one package,
// and two packages of 600 KB, far more than the listing fetches of their ends.
const packages = ['Foundry.umx', 'Mission.umx', 'Credits.umx', 'Twin.umx', 'Long69.umx', 'Long61.umx'];

let page, errors;
loadedFor(packages, (loaded) => ({ page, errors } = loaded));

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
  const listed = () => page.locator('[data-package]').evaluateAll((all) =>
    all.map((p) => p.dataset.package).filter((n) => /^song/i.test(n)));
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
  const expected = umxtool.infoBlocks('Foundry.umx');
  const factsAt = (where) => page.locator(`[data-path=${cssString(where)}] [data-module] .facts`).evaluateAll(
    (all) => all.map((f) => f.textContent.split('\n').map((l) => l.trimEnd()).filter((l) => l !== '')));
  for (const name of names) {
    const where = `Odd/${name}/Foundry.umx`;
    await eventuallyEqual(() => factsAt(where), expected, `the facts of ${where}`);
  }
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
