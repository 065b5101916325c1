// What the page's buttons download, byte for byte (or sample for sample)
// what umxtool writes of the same package; what it refuses, in its own words.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { assertSoundsLike } from './lib/audio.mjs';
import { button, download, loadedFor, moduleOf } from './lib/browser.mjs';
import { eventuallyEqual, until } from './lib/poll.mjs';
import { modulePath, scratch } from './lib/setup.mjs';
import * as umxtool from './lib/umxtool.mjs';
import { members } from './lib/zip.mjs';

const packages = ['Foundry.umx', 'Mission.umx', 'Credits.umx', 'Twin.umx', 'Minute.umx'];

let page, errors;
let downloads = 0;
loadedFor(packages, (loaded) => {
  ({ page, errors } = loaded);
  page.on('download', () => { downloads += 1; });
});

const status = () => page.locator('#status').textContent();

// A module's render form, filled in as a person fills it.
async function fill(module, { section = 0, loops = 1, fade = 0, format = 'wav' }) {
  // By their labels; a control inside its label has its value in its name too.
  await module.getByRole('combobox', { name: /^Section\b/ }).selectOption(String(section));
  await module.getByRole('spinbutton', { name: /^Loops\b/ }).fill(String(loops));
  await module.getByRole('spinbutton', { name: /^Fade\b/ }).fill(String(fade));
  await module.getByRole('combobox', { name: 'Format', exact: true }).selectOption(format);
}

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
    { name: 'Foundry.umx', module: 1, format: 'wav' },
    { name: 'Foundry.umx', module: 1, format: 'flac' },
    { name: 'Credits.umx', module: 1, format: 'wav' },
    { name: 'Twin.umx', module: 2, format: 'wav', section: 1, loops: 2 },
    { name: 'Twin.umx', module: 2, format: 'flac', section: 1, loops: 2 },
    { name: 'Foundry.umx', module: 1, format: 'flac', section: 1, loops: 3 },
    { name: 'Credits.umx', module: 1, format: 'wav', loops: 2, fade: 1.5 },
    { name: 'Credits.umx', module: 1, format: 'ogg' },
    { name: 'Twin.umx', module: 2, format: 'opus', section: 1, loops: 2 },
    { name: 'Foundry.umx', module: 1, format: 'mp3', section: 1, loops: 3 },
  ];
  for (const c of cases) {
    const { name, module: number, format, section = 0, loops = 1, fade = 0 } = c;
    await t.test(`${name} module ${number} section ${section} loops ${loops} fade ${fade} as ${format}`, async () => {
      const module = moduleOf(page, name, number);
      await fill(module, { section, loops, fade, format });
      const got = await download(page, button(module, 'Render'));
      const extension = format;
      assert.equal(path.extname(got.name), `.${extension}`, `the file name ${got.name}`);
      const expected = umxtool.render(name, extension,
        ['--module', String(number), '--section', String(section), '--loops', String(loops), '--fade', String(fade)]);
      if (extension === 'wav' || extension === 'flac') {
        const want = fs.readFileSync(expected);
        assert.ok(got.bytes.equals(want), `${got.name}: ${got.bytes.length} bytes against render's ${want.length}`);
      } else {
        assertSoundsLike(got.path, expected, `${got.name}`);
      }
    });
  }
});

test('the render form offers the five formats and starts where umxtool render starts', async () => {
  const module = moduleOf(page, 'Credits.umx', 1);
  const options = await module.getByRole('combobox', { name: 'Format', exact: true }).locator('option')
    .evaluateAll((all) => all.map((o) => [o.value, o.textContent]));
  assert.deepStrictEqual(options,
    [['wav', 'WAV'], ['flac', 'FLAC'], ['ogg', 'Ogg Vorbis'], ['opus', 'Opus'], ['mp3', 'MP3']]);
  const help = umxtool.run(['render', '--help']).stdout;
  const loops = /--loops N\s[\s\S]*?\(default: ([\d.]+)\)/.exec(help);
  const fade = /--fade S\s[\s\S]*?\(default: ([\d.]+),/.exec(help);
  assert.ok(loops && fade, `render --help gives no defaults of --loops and --fade:\n${help}`);
  const fresh = moduleOf(page, 'Mission.umx', 1);
  assert.equal(await fresh.getByRole('spinbutton', { name: /^Loops\b/ }).inputValue(), loops[1]);
  assert.equal(await fresh.getByRole('spinbutton', { name: /^Fade\b/ }).inputValue(), fade[1]);
});

// A thousand loops of a minute: past the 2 GiB a tab can hold, and said so
// before anything is rendered; the size is the raw samples' (a minute is
// 44,100 frames of 4 bytes a second), which FLAC may pass only by its frames'
// headers.
test('a render too large for the page is refused before it starts, in the page\'s words', async (t) => {
  const [{ duration }] = umxtool.sections('Minute.umx')[0];
  const [minutes, seconds] = duration.split(':').map(Number);
  const raw = (minutes * 60 + seconds) * 1000 * 44100 * 4;
  const module = moduleOf(page, 'Minute.umx', 1);
  const said = (gb) => 'Render failed: This render would make a file of about ' + gb +
    ' GB; the page can make files up to 2 GiB. Fewer loops, or umxtool, can make it.';
  for (const format of ['wav', 'flac']) {
    await t.test(format, async () => {
      await fill(module, { loops: 1000, format });
      const before = downloads;
      await button(module, 'Render').click();
      const shown = await until(status, (text) => text.startsWith('Render failed'), { timeout: 30000 });
      const gb = /about ([\d.]+) GB/.exec(shown)?.[1];
      assert.equal(shown, said(gb));
      if (format === 'wav') assert.equal(gb, (raw / 1e9).toFixed(1));
      else assert.ok(Number(gb) >= Number((raw / 1e9).toFixed(1)) && Number(gb) <= raw * 1.01 / 1e9, `${gb} GB`);
      assert.equal(downloads, before, 'a refused render downloaded something');
      assert.equal(await button(module, 'Render').isEnabled(), true, 'Render stays disabled');
    });
  }
});

test('Cancel stops a long render: nothing is downloaded, and the page renders again', async () => {
  const module = moduleOf(page, 'Minute.umx', 1);
  await fill(module, { loops: 30, format: 'flac' });
  const before = downloads;
  await button(module, 'Render').click();
  const progress = module.locator('progress');
  await until(() => progress.evaluate((p) => !p.hidden && p.value > 0).catch(() => false), (shown) => shown,
    { timeout: 30000 });
  assert.ok(await progress.evaluate((p) => !p.hidden && p.value > 0 && p.value < 1), 'no progress shown');
  await button(module, 'Cancel').click();
  await eventuallyEqual(status, 'Render cancelled.', 'the status after Cancel');
  assert.equal(await progress.isHidden(), true, 'the progress stays');
  assert.equal(await button(module, 'Cancel').count(), 0, 'Cancel stays');
  assert.equal(downloads, before, 'a cancelled render downloaded something');

  await fill(module, { loops: 1, format: 'wav' });
  const got = await download(page, button(module, 'Render'));
  const want = fs.readFileSync(umxtool.render('Minute.umx', 'wav'));
  assert.ok(got.bytes.equals(want), `after Cancel: ${got.bytes.length} bytes against render's ${want.length}`);
  assert.equal(await status(), `Rendered ${got.name}.`);
  assert.equal(downloads, before + 1, 'the cancelled render downloaded something after all');
});

test('what the core cannot render or play is refused in the page\'s words', async (t) => {
  const cases = [
    [{ loops: 0 }, 'Loops: a whole number of times from 1 to 1000, not 0', '--loops: a whole number of times from 1 to 1000, not 0'],
    [{ fade: 61 }, 'Fade: seconds from 0 to 60, not 61', '--fade: seconds from 0 to 60, not 61'],
  ];
  const module = moduleOf(page, 'Credits.umx', 1);
  for (const [asked, words, umxtools] of cases) {
    await t.test(words, async () => {
      await fill(module, asked);
      await button(module, 'Render').click();
      await eventuallyEqual(status, `Render failed: ${words}`, 'the status');
      // umxtool keeps its own.
      const option = Object.keys(asked)[0];
      const r = umxtool.run(['render', `--${option}`, String(asked[option]), 'Credits.umx'], { ok: false });
      assert.match(r.stderr, new RegExp(`^umxtool: ${umxtools.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    });
  }
  await t.test('Play: Loops: a whole number of times from 1 to 1000, not 0', async () => {
    await fill(module, { loops: 0 });
    await button(module, 'Play').click();
    await eventuallyEqual(() => module.locator('.module-status').textContent(),
      'Cannot play: Loops: a whole number of times from 1 to 1000, not 0', 'the module\'s status');
  });
  await fill(module, {});
});

test('Save all downloads a zip of what umxtool extract saves of every package', async () => {
  const got = await download(page, button(page, 'Save all'));
  assert.equal(path.extname(got.name), '.zip', `the file name ${got.name}`);
  const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  const summary = (list) => list.map(({ name, bytes }) => ({ name, size: bytes.length, bytes: bytes.toString('base64') }))
    .sort(byName);
  const extracted = umxtool.extract(packages);
  assert.deepStrictEqual(summary(members(got.bytes)), summary(extracted));
  await eventuallyEqual(status,
    `Saved ${extracted.length} modules from ${packages.length} packages into umx-modules.zip.`, 'the summary');
  assert.equal(await page.locator('#save-all-details').isHidden(), true, 'details of nothing');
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

// Each refusal of Pack that tells how to ask otherwise names the form's
// controls where umxtool's names its options; umxtool keeps its own.
test('Pack refuses in the page\'s words, suggesting a name that can be a package\'s', async (t) => {
  // A module whose file's name no package can take, and a file that shows
  // no module's header.
  const odd = path.join(scratch, 'pack-input');
  fs.mkdirSync(odd, { recursive: true });
  fs.copyFileSync(modulePath('Credits.mod'), path.join(odd, 'None.mod'));
  fs.writeFileSync(path.join(odd, 'Plain.mod'), fs.readFileSync(modulePath('Credits.mod')).subarray(0, 1000));
  const cases = [
    { module: modulePath('Credits.mod'), name: 'My-Mission',
      page: 'the name "My-Mission" cannot be a package\'s (letters, digits and _ only): try My_Mission',
      tool: 'the name "My-Mission" cannot be a package\'s (letters, digits and _ only): try --name My_Mission (see umxtool pack --help)' },
    { module: path.join(odd, 'None.mod'), name: '',
      page: 'the name "None" cannot be a package\'s: its tables hold None, Core, Engine, Class, Package and Music ' +
        'for their own (type one under Name)',
      tool: 'the name "None" cannot be a package\'s: its tables hold None, Core, Engine, Class, Package and Music ' +
        'for their own (give one with --name) (see umxtool pack --help)' },
    { module: modulePath('Credits.mod'), name: 'Credits', type: 'it',
      page: 'the type it contradicts Credits.mod, whose header shows mod (choose Type: from the file, to take the ' +
        'header\'s)',
      tool: `--type it contradicts ${modulePath('Credits.mod')}, whose header shows mod (leave --type out to take ` +
        'the header\'s) (see umxtool pack --help)' },
    { module: path.join(odd, 'Plain.mod'), name: 'Plain',
      page: 'Plain.mod is not a tracker module: it shows none of the headers of IT, XM, S3M or MOD (choose its Type ' +
        'to pack it all the same)',
      tool: `${path.join(odd, 'Plain.mod')} is not a tracker module: it shows none of the headers of IT, XM, S3M or ` +
        'MOD (give --type to pack it all the same)' },
  ];
  for (const c of cases) {
    await t.test(c.page, async () => {
      await page.locator('input#pack-module').setInputFiles(c.module);
      await page.locator('select#pack-type').selectOption(c.type ?? '');
      await page.locator('input#pack-name').fill(c.name);
      const before = downloads;
      await button(page, 'Pack').click();
      await eventuallyEqual(() => page.locator('#pack-form [data-error]').textContent().catch(() => null), c.page,
        'the refusal');
      assert.equal(await status(), `Pack failed: ${c.page}`);
      assert.equal(downloads, before, 'a refused pack downloaded something');
      const options = [...(c.name ? ['--name', c.name] : []), ...(c.type ? ['--type', c.type] : [])];
      const refused = umxtool.run(['pack', ...options, '-o', umxtool.freshDir('pack') + '/', c.module], { ok: false });
      assert.equal(refused.stderr, `umxtool: ${c.tool}\n`);
    });
  }
  await t.test('a file that shows no header, packed as the type chosen', async () => {
    await page.locator('input#pack-module').setInputFiles(path.join(odd, 'Plain.mod'));
    await page.locator('select#pack-version').selectOption('68');
    await page.locator('select#pack-type').selectOption('mod');
    await page.locator('input#pack-name').fill('Plain');
    const got = await download(page, button(page, 'Pack'));
    const out = path.join(umxtool.freshDir('pack'), 'Plain.umx');
    umxtool.run(['pack', '--version', '68', '--type', 'mod', '--name', 'Plain', '--guid', umxtool.guid(got.path), '-o', out,
      path.join(odd, 'Plain.mod')]);
    assert.ok(got.bytes.equals(fs.readFileSync(out)), 'the package packed as a MOD');
    assert.equal(await page.locator('#pack-form [data-error]').count(), 0, 'the last refusal stays');
  });
  await page.locator('select#pack-type').selectOption('');
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
