// What the page's buttons download, byte for byte (or sample for sample)
// what umxtool writes of the same package.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { assertSoundsLike } from './lib/audio.mjs';
import { button, download, loadedFor, moduleOf } from './lib/browser.mjs';
import { modulePath } from './lib/setup.mjs';
import * as umxtool from './lib/umxtool.mjs';
import { members } from './lib/zip.mjs';

const packages = ['Foundry.umx', 'Mission.umx', 'Credits.umx', 'Twin.umx'];

let page, errors;
loadedFor(packages, (loaded) => ({ page, errors } = loaded));

test('Save downloads what umxtool extract saves', async (t) => {
  const cases = [['Foundry.umx', 1], ['Mission.umx', 1], ['Credits.umx', 1], ['Twin.umx', 1], ['Twin.umx', 2]];
  for (const [name, number] of cases) {
    await t.test(`${name} module ${number}`, async () => {
      // Named as extract names it in a run over the whole package: the
      // second module of one name is NAME (2).TYPE.
      const expected = umxtool.extract([name])[number - 1];
      const got = await download(page, button(moduleOf(page, name, number), 'Save'));
      assert.equal(got.name, expected.name, 'the file name');
      assert.ok(got.bytes.equals(expected.bytes),
        `${got.bytes.length} bytes against extract's ${expected.bytes.length}`);
    });
  }
});

test('Render downloads what umxtool render writes, in every format', async (t) => {
  const cases = [
    { name: 'Foundry.umx', module: 1, format: 'WAV' },
    { name: 'Foundry.umx', module: 1, format: 'FLAC' },
    { name: 'Credits.umx', module: 1, format: 'WAV' },
    { name: 'Twin.umx', module: 2, format: 'WAV', section: 1, loops: 2 },
    { name: 'Twin.umx', module: 2, format: 'FLAC', section: 1, loops: 2 },
    { name: 'Foundry.umx', module: 1, format: 'FLAC', section: 1, loops: 3 },
    { name: 'Credits.umx', module: 1, format: 'OGG' },
    { name: 'Twin.umx', module: 2, format: 'OPUS', section: 1, loops: 2 },
    { name: 'Foundry.umx', module: 1, format: 'MP3', section: 1, loops: 3 },
  ];
  for (const c of cases) {
    const { name, module: number, format, section = 0, loops = 1 } = c;
    await t.test(`${name} module ${number} section ${section} loops ${loops} as ${format}`, async () => {
      const module = moduleOf(page, name, number);
      // By their labels; a control inside its label has its value in its name too.
      await module.getByRole('combobox', { name: /^Section\b/ }).selectOption(String(section));
      await module.getByRole('spinbutton', { name: /^Loops\b/ }).fill(String(loops));
      const got = await download(page, button(module, `Render ${format}`));
      const extension = format.toLowerCase();
      assert.equal(path.extname(got.name), `.${extension}`, `the file name ${got.name}`);
      const expected = umxtool.render(name, extension,
        ['--module', String(number), '--section', String(section), '--loops', String(loops)]);
      if (extension === 'wav' || extension === 'flac') {
        const want = fs.readFileSync(expected);
        assert.ok(got.bytes.equals(want), `${got.name}: ${got.bytes.length} bytes against render's ${want.length}`);
      } else {
        assertSoundsLike(got.path, expected, `${got.name}`);
      }
    });
  }
});

test('Save all downloads a zip of what umxtool extract saves of every package', async () => {
  const got = await download(page, button(page, 'Save all'));
  assert.equal(path.extname(got.name), '.zip', `the file name ${got.name}`);
  const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  const summary = (list) => list.map(({ name, bytes }) => ({ name, size: bytes.length, bytes: bytes.toString('base64') }))
    .sort(byName);
  assert.deepStrictEqual(summary(members(got.bytes)), summary(umxtool.extract(packages)));
});

test('Pack downloads the package umxtool pack makes of the module', async (t) => {
  const cases = [
    { module: 'Foundry.s3m', version: '69', name: 'Foundry_2x' },
    { module: 'Foundry.s3m', version: '68', name: 'MyMission' },
    { module: 'Credits.mod', version: '61', name: 'Credits' },
  ];
  for (const { module, version, name } of cases) {
    await t.test(`${module} as version ${version} named ${name}`, async () => {
      await page.locator('input#pack-module').setInputFiles(modulePath(module));
      await page.locator('select#pack-version').selectOption(version);
      await page.locator('input#pack-name').fill(name);
      const got = await download(page, button(page, 'Pack'));
      assert.equal(got.name, `${name}.umx`, 'the file name');
      const guid = umxtool.guid(got.path);
      assert.match(guid ?? '', /^[0-9a-f]{32}$/, 'the package has no GUID umxtool reads');
      const out = path.join(umxtool.freshDir('pack'), `${name}.umx`);
      umxtool.run(['pack', '--version', version, '--name', name, '--guid', guid, '-o', out, modulePath(module)]);
      const expected = fs.readFileSync(out);
      assert.ok(got.bytes.equals(expected), `${got.bytes.length} bytes against pack's ${expected.length}` +
        (got.bytes.length === expected.length ?
          `, first difference at byte ${got.bytes.findIndex((b, i) => b !== expected[i])}` : ''));
    });
  }
});

test('Pack refuses a name no package can hold as umxtool does, suggesting one', async () => {
  const module = 'Credits.mod';
  await page.locator('input#pack-module').setInputFiles(modulePath(module));
  await page.locator('input#pack-name').fill('My-Mission');
  await button(page, 'Pack').click();
  const refused = umxtool.run(['pack', '--name', 'My-Mission', '-o', umxtool.freshDir('pack') + '/', modulePath(module)],
    { ok: false });
  assert.equal(refused.status, 2);
  const shown = await page.locator('#pack-form [data-error]').textContent();
  assert.equal(shown, refused.stderr.trim().replace(/^umxtool: /, ''));
  assert.match(shown, /try --name My_Mission/);
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
