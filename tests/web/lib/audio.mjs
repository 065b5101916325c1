// Audio files decoded by sox, so that a WAV and a FLAC are compared by what
// they sound like: the same rate, channels and 16-bit samples.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

function sox(args) {
  const r = spawnSync('sox', args, { maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`sox ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

export function decode(file) {
  const info = (flag) => Number(sox(['--i', flag, file]).toString().trim());
  return {
    rate: info('-r'),
    channels: info('-c'),
    samples: sox([file, '-t', 'raw', '-e', 'signed-integer', '-b', '16', '-L', '-']),
  };
}

// Equal sample for sample; a mismatch names the first frame that differs.
export function assertSameSound(actualFile, expectedFile, what) {
  const actual = decode(actualFile), expected = decode(expectedFile);
  assert.deepStrictEqual({ rate: actual.rate, channels: actual.channels },
    { rate: expected.rate, channels: expected.channels }, `${what}: format`);
  if (actual.samples.equals(expected.samples)) return;
  const frameBytes = 2 * expected.channels;
  let i = 0;
  while (i < Math.min(actual.samples.length, expected.samples.length) && actual.samples[i] === expected.samples[i]) ++i;
  const frame = Math.floor(i / frameBytes);
  const at = (s) => (frame * frameBytes + 2 <= s.length ? s.readInt16LE(frame * frameBytes) : 'none');
  assert.fail(`${what}: ${actual.samples.length / frameBytes} frames against umxtool's ` +
    `${expected.samples.length / frameBytes}; first difference at frame ${frame} ` +
    `(${(frame / expected.rate).toFixed(3)} s): ${at(actual.samples)} against ${at(expected.samples)}`);
}
