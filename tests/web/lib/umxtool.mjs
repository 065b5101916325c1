// umxtool run as a person runs it beside the page: in the packages' folder
// with the bare file name, which is the name the page shows.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { packages, scratch, tool } from './setup.mjs';

export function run(args, { cwd = packages, ok = true } = {}) {
  const r = spawnSync(tool, args, { cwd, encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.error) throw r.error;
  if (ok && r.status !== 0) throw new Error(`umxtool ${args.join(' ')} exited ${r.status}: ${r.stderr}`);
  return r;
}

export const version = () => run(['--version']).stdout.trim().replace(/^umxtool /, '');

// The five lines of each module, as `info FILE` prints them for one file.
export function infoBlocks(name) {
  return run(['info', name]).stdout.split('\n\n').map((b) => b.split('\n').filter((l) => l !== ''))
    .filter((b) => b.length > 0);
}

export const guid = (file) => JSON.parse(run(['info', '--json', file]).stdout).guid;

// Each module's sections, in their order: {section, order, duration}.
export function sections(name) {
  return run(['sections', name]).stdout.split('\n\n').filter((b) => b.trim() !== '').map((block) =>
    block.split('\n').flatMap((line) => {
      const m = /^\s*(\d+)\s+(\d+)\s+(\d+:\d\d\.\d{3})\s+(?:yes|no)$/.exec(line);
      return m ? [{ section: m[1], order: m[2], duration: m[3] }] : [];
    }));
}

// The one line a failed file gets on standard error, without the tool's name.
export function failure(name) {
  const r = run(['info', name], { ok: false });
  if (r.status === 0) throw new Error(`umxtool info ${name} did not fail`);
  const lines = r.stderr.split('\n').filter((l) => l !== '');
  if (lines.length !== 1) throw new Error(`umxtool info ${name} printed ${lines.length} lines: ${r.stderr}`);
  return lines[0].replace(/^umxtool: /, '');
}

let made = 0;
export function freshDir(what) {
  const dir = path.join(scratch, `${what}-${process.pid}-${++made}`);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// What `extract` saves of the packages, in its order: [{name, bytes}].
export function extract(names) {
  const out = freshDir('extract');
  const r = run(['extract', '-o', out, ...names]);
  return r.stdout.split('\n').filter((l) => l.includes(' -> ')).map((l) => {
    const saved = l.slice(l.indexOf(' -> ') + 4);
    return { name: path.basename(saved), bytes: fs.readFileSync(path.resolve(packages, saved)) };
  });
}

// The file `render` writes of a package with these options.
export function render(name, extension, options = []) {
  const out = path.join(freshDir('render'), `out.${extension}`);
  run(['render', ...options, '-o', out, name]);
  return out;
}
