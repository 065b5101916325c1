// The page answers when its core has done the work, not when an event says
// so: checks poll until what they read equals what they expect, and then
// compare the last reading, so that a mismatch shows as a plain diff.
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';

export async function until(read, done, { timeout = 10000, every = 50 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (done(value) || Date.now() >= deadline) return value;
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

export async function eventuallyEqual(read, expected, message, options) {
  const actual = await until(read, (v) => isDeepStrictEqual(v, expected), options);
  assert.deepStrictEqual(actual, expected, message);
}
