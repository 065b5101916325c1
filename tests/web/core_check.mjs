// The page's WebAssembly core and render module against umxtool, on the
// same packages: every call must give umxtool's texts and write umxtool's
// bytes (the lossy formats: its length, tags and, within 60 dB, its sound).
//   node tests/web/core_check.mjs UMXTOOL MAKE_EXAMPLES build-web/core/umx-core.js
// (with NODE_OPTIONS=--no-experimental-fetch for Debian's node; umx-render.js
// beside umx-core.js). Needs ffmpeg and ffprobe. Exits 1 on the first mismatch.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { decode as decoded, headroom, leastHeadroom, probe } from './lib/audio.mjs';

const [umxtool, makeExamples, coreJs] = process.argv.slice(2).map((p) => path.resolve(p));
if (!coreJs) {
  console.error('usage: core_check.mjs UMXTOOL MAKE_EXAMPLES UMX_CORE_JS');
  process.exit(2);
}

let checks = 0;
function same(what, got, want) {
  checks++;
  const a = Buffer.isBuffer(got) ? got : JSON.stringify(got);
  const b = Buffer.isBuffer(want) ? want : JSON.stringify(want);
  if (Buffer.isBuffer(a) ? a.equals(b) : a === b) return;
  console.error(`MISMATCH ${what}\n  core:    ${Buffer.isBuffer(got) ? `${got.length} bytes` : a}\n  umxtool: ${Buffer.isBuffer(want) ? `${want.length} bytes` : b}`);
  process.exit(1);
}

// The folder both work in: umxtool as the current folder, the core as the
// same files copied into its memory file system, so that paths read alike.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'umx-core-check-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
function tool(...args) {
  const r = spawnSync(umxtool, args, { cwd: work, encoding: 'buffer' });
  return { out: r.stdout.toString(), err: r.stderr.toString(), status: r.status };
}
// What umxtool says on standard error after "umxtool: ", one line a message.
const messages = (err) => err.split('\n').filter(Boolean).map((l) => l.replace(/^umxtool: /, ''));
// The same in the page's words: its controls where umxtool names its
// options, and no pointer to umxtool's help.
const pageWords = (err) => messages(err).map((l) => l
  .replace(/ \(see umxtool [a-z]+ --help\)$/, '')
  .replace(/^--(module|section|loops|fade|version): /, (_, o) => `${o[0].toUpperCase()}${o.slice(1)}: `)
  .replace(': try --name ', ': try ')
  .replace(' (give one with --name)', ' (type one under Name)')
  .replace(' (give --type to pack it all the same)', ' (choose its Type to pack it all the same)'));

spawnSync(makeExamples, ['modules'], { cwd: work });
// A module whose file's name no package can take as it is.
fs.copyFileSync(path.join(work, 'modules/Credits.mod'), path.join(work, 'modules/My Song (final).mod'));
fs.mkdirSync(path.join(work, 'Music'));
const guid = '3f7a0c1e9b5d4e2f8a6b7c8d9e0f1a2b';
tool('pack', '--version', '69', '--guid', guid, '-o', 'Music/Foundry.umx', 'modules/Foundry.s3m');
tool('pack', '--version', '61', '--guid', guid, '-o', 'Music/Credits.umx', 'modules/Credits.mod');
tool('pack', '--version', '68', '--name', 'Song', '--guid', guid, '-o', 'Music/A.umx', 'modules/Foundry.s3m');
tool('pack', '--version', '69', '--name', 'song', '--guid', guid, '-o', 'Music/B.umx', 'modules/Credits.mod');
const foundry = fs.readFileSync(path.join(work, 'Music/Foundry.umx'));
fs.writeFileSync(path.join(work, 'Music/Cut.umx'), foundry.subarray(0, 100));
fs.writeFileSync(path.join(work, 'Music/Short.umx'), foundry.subarray(0, foundry.length - 40));
fs.copyFileSync(path.join(work, 'modules/Credits.mod'), path.join(work, 'Music/NotAPackage.umx'));
const packages = ['Foundry', 'Credits', 'A', 'B', 'Cut', 'Short', 'NotAPackage', 'Missing'].map((n) => `Music/${n}.umx`);

const load = createRequire(import.meta.url);
const core = await load(coreJs)();
const renderer = await load(path.join(path.dirname(coreJs), 'umx-render.js'))();
const FS = core.FS;
for (const module of [core, renderer]) {
  module.FS.mkdir('/in');
  for (const dir of ['Music', 'modules']) {
    module.FS.mkdir(`/in/${dir}`);
    for (const name of fs.readdirSync(path.join(work, dir)))
      module.FS.writeFile(`/in/${dir}/${name}`, fs.readFileSync(path.join(work, dir, name)));
  }
  module.FS.chdir('/in');
}
const call = (name, ...args) => JSON.parse((name === 'render' ? renderer : core)[name](...args));
const coreFile = (file) => Buffer.from(FS.readFile(file));
const renderedFile = (file) => Buffer.from(renderer.FS.readFile(file));
const toolFile = (file) => fs.readFileSync(path.join(work, file));

same('version', core.version(), tool('--version').out.trim().replace('umxtool ', ''));

// info: the five lines of each module, the failure; the window's reading
// stays with the window, in umxtool info --fixed and -v alone.
for (const p of packages) {
  const listed = call('listPackage', p);
  const info = tool('info', p);
  same(`info ${p}: lines`, listed.modules.map((m) => m.facts + '\n').join('\n'), info.out);
  same(`info ${p}: standard error`, [listed.error].filter((t) => t !== null), messages(info.err));
  same(`info ${p}: no note on the window's reading`, Object.keys(listed).includes('note'), false);
}

// sections of the first module, and a module that is not there.
for (const p of packages) {
  const s = call('sections', p, 1);
  const listed = tool('sections', p);
  same(`sections ${p}: lines`, s.error === null ? s.text + '\n' : '', listed.out);
  same(`sections ${p}: failure`, s.error === null ? [] : [s.error], messages(listed.err));
}
same('sections: no module 2', call('sections', 'Music/Foundry.umx', 2).error,
     messages(tool('render', '--module', '2', 'Music/Foundry.umx').err)[0]);

// extract: one run over every package, its names and bytes; one module alone.
const all = call('saveAll', JSON.stringify(packages), '/out/all');
const extracted = tool('extract', '-o', 'all', ...packages);
same('extract: what was saved', all.files.map((f) => `${f.file.replace('/out/', '')}`),
     extracted.out.split('\n').filter(Boolean).map((l) => l.split(' -> ')[1]));
same('extract: failures', all.errors, messages(extracted.err));
for (const f of all.files) same(`extract ${f.name}`, coreFile(f.file), toolFile(`all/${f.name}`));
same('extract: the modules and nothing half-written in the folder',
     FS.readdir('/out/all').filter((n) => n !== '.' && n !== '..').sort(), all.files.map((f) => f.name).sort());
for (const p of ['Music/B.umx', 'Music/Short.umx']) {
  const one = call('saveModule', p, 1, '/out/one');
  const alone = tool('extract', '-o', 'one', p);
  if (one.error) same(`extract ${p}: failure`, [one.error], messages(alone.err));
  else same(`extract ${p}`, coreFile(one.file), toolFile(`one/${one.name}`));
}

// render: the very WAV and FLAC files, tags included; Ogg Vorbis, Opus and
// MP3 (floating-point encoders) of the same length and tags, sounding the same.
const renders = [
  ['Music/Foundry.umx', 1, 0, 1, 0],
  ['Music/Foundry.umx', 1, 1, 2, 1],
  ['Music/Credits.umx', 1, 0, 3, 2.5],
  ['Music/Credits.umx', 1, 0, 1, 60],
];
for (const [p, module, section, loops, fade] of renders) {
  for (const format of ['wav', 'flac', 'ogg', 'opus', 'mp3']) {
    const what = `render ${p} --section ${section} --loops ${loops} --fade ${fade} as ${format}`;
    const made = call('render', p, module, section, loops, fade, format, '/out/render');
    const rendered = tool('render', '--module', `${module}`, '--section', `${section}`, '--loops', `${loops}`,
                          '--fade', `${fade}`, '--format', format, '--force', '-o', 'render/', p);
    same(`${what}: name`, `render/${made.name}`, rendered.out.trim());
    same(`${what}: note`, made.note ?? null, messages(rendered.err)[0] ?? null);
    const want = toolFile(`render/${made.name}`);
    const got = renderedFile(made.file);
    if (format === 'wav' || format === 'flac') {
      same(`${what}: bytes`, got, want);
      continue;
    }
    fs.writeFileSync(path.join(work, `core.${format}`), got);
    const mine = probe(path.join(work, `core.${format}`)), theirs = probe(path.join(work, `render/${made.name}`));
    same(`${what}: tags`, mine.tags, theirs.tags);
    same(`${what}: length`, mine.length, theirs.length);
    const a = decoded(path.join(work, `core.${format}`)), b = decoded(path.join(work, `render/${made.name}`));
    same(`${what}: decoded length`, a.length, b.length);
    const db = headroom(a, b);
    checks++;
    if (db < leastHeadroom[format]) { console.error(`MISMATCH ${what}: the difference is only ${db.toFixed(1)} dB below the music`); process.exit(1); }
  }
}
const refusals = [
  [['Music/Foundry.umx', 1, 2, 1, 0, 'wav'], ['--section', '2']],
  [['Music/Foundry.umx', 1, 0, 0, 0, 'wav'], ['--loops', '0']],
  [['Music/Foundry.umx', 1, 0, 1, 61, 'wav'], ['--fade', '61']],
  [['Music/Foundry.umx', 0, 0, 1, 0, 'wav'], ['--module', '0']],
  [['Music/Cut.umx', 1, 0, 1, 0, 'wav'], []],
  [['Music/Missing.umx', 1, 0, 1, 0, 'wav'], []],
];
for (const [args, options] of refusals) {
  const r = call('render', ...args, '/out/render');
  same(`render ${args.join(' ')}: refusal`, [r.error], pageWords(tool('render', ...options, '-o', 'render/', args[0]).err));
}

// pack: byte for byte with the GUID given, named as umxtool names a package
// it writes into a folder (a module file's name mended, and said so), and
// umxtool's refusals.
for (const [module, version, name] of [['modules/Foundry.s3m', 69, ''], ['modules/Credits.mod', 61, 'Credits'],
                                        ['modules/Credits.mod', 68, 'My_Mission_2'],
                                        ['modules/My Song (final).mod', 69, '']]) {
  const packed = call('pack', module, version, name, '/out/pack', guid);
  const options = name ? ['--name', name] : [];
  const r = tool('pack', '--version', `${version}`, ...options, '--guid', guid, '--force', '-o', 'pack/', module);
  same(`pack ${module} ${version} ${name}: name`, `pack/${packed.name}`, r.out.trim());
  same(`pack ${module} ${version} ${name}`, coreFile(packed.file), toolFile(`pack/${packed.name}`));
  same(`pack ${module}: guid`, packed.guid, guid);
  same(`pack ${module}: note`, packed.note, messages(r.err)[0] ?? null);
}
// A file whose header shows no module's format, packed as the type chosen.
{
  const packed = call('pack', 'Music/Cut.umx', 69, 'Cut', '/out/pack', guid, 'mod');
  const r = tool('pack', '--type', 'mod', '--name', 'Cut', '--guid', guid, '--force', '-o', 'pack/', 'Music/Cut.umx');
  same('pack --type mod: name', `pack/${packed.name}`, r.out.trim());
  same('pack --type mod', coreFile(packed.file), toolFile(`pack/${packed.name}`));
  same('pack: a type the header contradicts', [call('pack', 'modules/Credits.mod', 69, 'X', '/out/pack', guid, 'it').error],
       [`the type it contradicts modules/Credits.mod, whose header shows mod (choose Type: from the file, to take the header's)`]);
  same('pack: no such type', [call('pack', 'modules/Credits.mod', 69, 'X', '/out/pack', guid, 'umx').error],
       ['Type: the formats are it, s3m, xm and mod, not "umx"']);
}
same('pack: a module file\'s name mended', call('pack', 'modules/My Song (final).mod', 69, '', '/out/pack').name,
     'My_Song_final.umx');
same('pack: a new GUID each time', call('pack', 'modules/Credits.mod', 69, 'X', '/out/pack').guid ===
     call('pack', 'modules/Credits.mod', 69, 'X', '/out/pack').guid, false);
for (const [args, options] of [
  [['modules/Credits.mod', 70, 'X'], ['--version', '70', '--name', 'X']],
  [['modules/Credits.mod', 69, 'a b'], ['--name', 'a b']],
  [['modules/Credits.mod', 69, 'My Song (final)'], ['--name', 'My Song (final)']],
  [['modules/Credits.mod', 69, 'My-Mission'], ['--name', 'My-Mission']],
  [['modules/Credits.mod', 69, 'a'.repeat(64)], ['--name', 'a'.repeat(64)]],
  [['modules/Credits.mod', 69, 'music'], ['--name', 'music']],
  [['Music/Cut.umx', 69, ''], []],
  [['Music/Cut.umx', 69, 'None'], ['--name', 'None']],
  [['modules/Missing.it', 69, 'X'], ['--name', 'X']],
]) {
  const r = call('pack', ...args, '/out/pack', '');
  same(`pack ${args.join(' ')}: refusal`, [r.error], pageWords(tool('pack', ...options, '-o', 'pack/x.umx', args[0]).err));
}

// The player: what render writes, buffer by buffer, and again after restart.
function played(player) {
  const chunks = [];
  for (let n; (n = player.render(4096)) > 0;) chunks.push(Buffer.from(player.samples().slice().buffer));
  return Buffer.concat(chunks);
}
const player = new core.Player('Music/Foundry.umx', 1);
same('player: loaded', player.error(), '');
same('player: section 1 twice', player.choose(1, 2), true);
const first = played(player);
tool('render', '--section', '1', '--loops', '2', '--force', '-o', 'played.wav', 'Music/Foundry.umx');
same('player: samples', first, decoded(path.join(work, 'played.wav')));
player.restart();
same('player: restart', played(player), first);
same('player: no section 5', player.choose(5, 1), false);
same('player: its failure', player.error(), messages(tool('render', '--section', '5', 'Music/Foundry.umx').err)[0]);
player.delete();
const broken = new core.Player('Music/Cut.umx', 1);
same('player: a damaged package', broken.error(), messages(tool('play', 'Music/Cut.umx').err)[0]);
same('player: renders nothing', broken.render(4096), 0);
broken.delete();

// rip: the album umxtool rip makes, by the steps the page runs (the core's
// RipSession and its engine, the render module's ripSurvey and ripRender),
// as a zip has it: every step carried out in memory, sizes and hashes
// recorded and no times. `opened`: the maps the page has open, of which
// those in a Maps folder beside Music say where each track plays, as
// umxtool's rip reads that folder.
function checkRip(what, opened) {
  const request = JSON.stringify({ format: 'wav', loops: 2, fade: 10, album: 'Album', first: 'Music/A.umx' });
  const session = new core.RipSession();
  const told = [];
  const step = (text) => {
    const r = JSON.parse(text);
    for (const t of r.told || []) told.push(t.note ? `note: ${t.note}` : t.failed);
    return r;
  };
  same(`${what}: the album`, step(session.begin(request)).album, 'Album');
  step(session.open('', false));
  const inMusic = fs.readdirSync(path.join(work, 'Music')).map((n) => `Music/${n}`);
  const read = step(session.read(JSON.stringify(inMusic)));
  const moduleFile = (m) => {
    renderer.FS.writeFile('/rip-module', session.moduleBytes(m).slice());
    return '/rip-module';
  };
  read.modules.forEach((m, i) => session.surveyed(i, renderer.ripSurvey(moduleFile(i), m.package, request, '')));
  step(session.readMaps(JSON.stringify(opened)));
  const { tracks } = step(session.number());
  step(session.plan('{}'));
  const files = {};
  const kept = new Map();  // a render's temporary name -> its bytes
  const rendered = [];
  for (let steps = step(session.next()).steps; steps.length > 0; steps = step(session.next()).steps) {
    for (const s of steps) {
      let result = {};
      if (s.kind === 'render') {
        const track = tracks[s.track];
        let seconds = 0;
        const r = JSON.parse(renderer.ripRender(moduleFile(track.module), read.modules[track.module].package, request,
          track.section, JSON.stringify(track.tags), '/rip-track.wav', (more) => { seconds += more; }));
        same(`${what}: ${track.file} rendered`, r.error, undefined);
        same(`${what}: ${track.file}: the seconds told`, Math.round(seconds * 44100), r.frames);
        const bytes = Buffer.from(renderer.FS.readFile('/rip-track.wav'));
        renderer.FS.unlink('/rip-track.wav');
        kept.set(s.file, bytes);
        rendered.push(s.track);
        result = { bytes: bytes.length, hash: r.hash, frames: r.frames };
      } else if (s.kind === 'move') {
        files[s.to] = kept.get(s.file);
        kept.delete(s.file);
      } else if (s.kind === 'write') {
        files[s.file] = Buffer.from(s.text);
      } else if (s.kind === 'remove') {
        kept.delete(s.file);
      } else {
        same(`${what}: a step a zip never takes`, s.kind, 'render, move, write or remove');
      }
      step(session.finished(s.id, JSON.stringify(result)));
    }
  }
  same(`${what}: over`, session.over(), true);
  same(`${what}: every track rendered`, [...rendered].sort((a, b) => a - b), tracks.map((t, i) => i));
  same(`${what}: no temporary file left`, kept.size, 0);
  same(`${what}: done`, session.done(), tracks.length);
  const out = what.replace(/\W+/g, '-');
  const ripped = tool('rip', '--format', 'wav', '--album', 'Album', '-o', out, 'Music');
  same(`${what}: the notes and failures`, told, messages(ripped.err));
  same(`${what}: the files`, Object.keys(files).sort(), fs.readdirSync(path.join(work, out, 'Album')).sort());
  const timeless = (text) => JSON.parse(text, (key, value) => (key === 'modified' ? undefined : value));
  for (const [name, bytes] of Object.entries(files)) {
    const want = fs.readFileSync(path.join(work, out, 'Album', name));
    if (name === 'rip.json') same(`${what}: rip.json apart from the times`, timeless(bytes.toString()), timeless(want.toString()));
    else same(`${what}: ${name}`, bytes, want);
  }
  session.delete();
  return JSON.parse(files['rip.json'].toString());
}

{
  checkRip('rip', []);
  same('rip: a cover that is no image', JSON.parse(core.ripCover('/in/modules/Credits.mod', 'Credits.mod')).error,
    'Credits.mod is neither a PNG nor a JPEG image');
}

// maps: each map's music as umxtool maps --json finds it, its failure as
// umxtool prints it; the maps naming a missing package first, the packages
// missing, and where each section plays, as umxtool maps --by-music has it.
// The maps come last: a Maps folder beside Music is where rip looks for them.
{
  // The README's two in a game's Maps folder beside Music, a package named
  // as a map, and a map outside any game's folder.
  spawnSync(makeExamples, ['maps-modules', 'Maps'], { cwd: work });
  fs.copyFileSync(path.join(work, 'Music/Foundry.umx'), path.join(work, 'Maps/NotAMap.unr'));
  fs.copyFileSync(path.join(work, 'Maps/DM-Foundry.unr'), path.join(work, 'Loose.unr'));
  FS.mkdir('/in/Maps');
  for (const name of fs.readdirSync(path.join(work, 'Maps')))
    FS.writeFile(`/in/Maps/${name}`, fs.readFileSync(path.join(work, 'Maps', name)));
  FS.writeFile('/in/Loose.unr', fs.readFileSync(path.join(work, 'Loose.unr')));
  const jsonLines = (out) => out.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const reports = new core.MapReports(JSON.stringify(['Music/Foundry.umx', 'Music/Credits.umx']));
  const maps = ['Maps/CTF-Canyon.unr', 'Maps/DM-Foundry.unr', 'Maps/NotAMap.unr'];
  for (const map of maps) {
    const read = JSON.parse(reports.read(map));
    const [json] = jsonLines(tool('maps', '--json', map).out);
    const failure = messages(tool('maps', map).err);
    same(`maps ${map}`, { ...read, error: null }, { ...json, error: null });
    same(`maps ${map}: failure`, [read.error].filter((t) => t !== null), failure);
  }
  // Picked alone, outside a game's folder: the packages opened are its music.
  const loose = JSON.parse(reports.read('Loose.unr'));
  same('maps Loose.unr, with the packages opened', loose, jsonLines(tool('maps', '--json', '--music', 'Music', 'Loose.unr').out)[0]);
  const summary = JSON.parse(reports.summary());
  same('maps: missing first, then in their natural order', summary.maps.map((m) => m.map),
    ['Maps/CTF-Canyon.unr', 'Loose.unr', 'Maps/DM-Foundry.unr', 'Maps/NotAMap.unr']);
  // umxtool over the same maps in the same order, the loose one's music
  // given as the page gives it.
  const all = ['Loose.unr', ...maps];
  const text = tool('maps', '--music', 'Music', ...all).out;
  const missing = text.slice(text.indexOf('Packages missing: '), text.indexOf('Packages no map plays: ')).split('\n').slice(1, -1);
  same('maps: the packages missing', summary.missing.map((m) => `  ${m.package}: ${m.maps.join(', ')}`), missing);
  const byMusic = jsonLines(tool('maps', '--by-music', '--json', '--music', 'Music', ...all).out).filter((u) => u.path && !u.problem);
  same('maps: where each section plays', summary.plays, byMusic.map((u) => ({ path: u.path, module: 1, section: u.section,
    maps: [...new Map(u.playedIn.map((m) => [m.map, { map: m.map, title: m.title }])).values()] })));
  reports.delete();

  // The Maps folder beside Music, every map of it open: each track lists
  // where it plays, as umxtool's rip of the same folder does; the loose map
  // is no game's and plays nothing.
  const played = checkRip('rip with maps', ['Loose.unr', ...maps]);
  same('rip with maps: where the tracks play', [...new Set(played.tracks.flatMap((t) => t.playedIn.map((p) => p.map)))],
    ['Maps/DM-Foundry.unr']);
}

console.log(`core_check: ${checks} checks passed`);
