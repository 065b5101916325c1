// Audio files of the lossy formats compared by what a player reads of them:
// their tags and length as ffprobe reads them, and their sound as ffmpeg
// decodes it. Floating-point encoders built for the browser need not make
// the very bytes of the native ones, but must make the same music.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';

function run(command, args) {
  const r = spawnSync(command, args, { maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

export function probe(file) {
  const json = JSON.parse(run('ffprobe', ['-v', 'error', '-show_format', '-show_streams', '-of', 'json', file]));
  return { tags: { ...json.format.tags, ...json.streams[0].tags }, length: json.streams[0].duration_ts };
}

export const decode = (file) => run('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '2', '-']);

// How far below the music the difference of two decodings lies, in dB.
export function headroom(actual, expected) {
  let music = 0, noise = 0;
  for (let i = 0; i + 1 < Math.min(actual.length, expected.length); i += 2) {
    const x = expected.readInt16LE(i), d = actual.readInt16LE(i) - x;
    music += x * x;
    noise += d * d;
  }
  return noise === 0 ? Infinity : 10 * Math.log10(music / noise);
}

// How far below the music the difference must lie, in dB. Debian's libopus
// picks SSE4.1 and AVX2 routines at run time, whose float sums come in
// another order than the WebAssembly build's plain C: the encoder's choices
// part a little, and its two files differ about 39 dB below the music, where
// either differs from the music itself by about 21.
export const leastHeadroom = { ogg: 60, opus: 30, mp3: 60 };

// The same tags and length, and a difference far below the music.
export function assertSoundsLike(actualFile, expectedFile, what) {
  const actual = probe(actualFile), expected = probe(expectedFile);
  assert.deepStrictEqual(actual.tags, expected.tags, `${what}: tags`);
  assert.equal(actual.length, expected.length, `${what}: length`);
  const a = decode(actualFile), b = decode(expectedFile);
  assert.equal(a.length, b.length, `${what}: decoded length`);
  const db = headroom(a, b);
  const least = leastHeadroom[path.extname(expectedFile).slice(1)] ?? 60;
  assert.ok(db >= least, `${what}: the difference is only ${db.toFixed(1)} dB below the music`);
}
