// Play heard through a real sound server: Chromium plays into a private
// PulseAudio's null sink, whose monitor parec records.
//
// How "silent within 50 ms of Stop" is measured: the recording's file grows
// in real time, so its length in frames places a moment of the wall clock on
// the recording's timeline. parec hands frames over a little late, and late
// by more or less from one moment to the next; read every millisecond for
// 300 ms while the music plays, the reading that was least late maps the
// wall clock onto the timeline (an estimate that can only put a moment
// earlier than it was, never later). The page stamps the Stop click itself
// (a capturing listener: performance.timeOrigin + now, the wall clock as
// here), kept between the moments just before and after the click was sent;
// that stamp is the click's place on the timeline. What counts is the last
// sample that is not exactly zero in the half second of recording after it:
// the page's own delay, Chromium's output buffer and the server's, all as a
// person would hear them. Three rounds of Play (or Restart) and Stop, judged
// on their median: on a machine shared with builds, one round now and then
// loses the processor for a while, which is the machine's doing.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { button, launch, load, moduleOf, open } from './lib/browser.mjs';
import { rate, record, startPulse } from './lib/pulse.mjs';

const loud = 4000;       // the fixture's chord peaks near 29,000
const tenMs = rate / 100;

let pulse, recording, browser, page, errors;
before(async () => {
  pulse = await startPulse();
  recording = await record(pulse);
  browser = await launch({
    audible: true,
    extraArgs: ['--autoplay-policy=no-user-gesture-required'],
    env: { ...process.env, ...pulse.env },
  });
  ({ page, errors } = await load(browser));
  await page.evaluate(() => document.addEventListener('click', () => {
    window.umxClickAt = performance.timeOrigin + performance.now();
  }, true));
  // 15 s of a held chord: it plays on well past every check below.
  await open(page, ['Credits.umx']);
});
after(async () => {
  await browser?.close();
  await recording?.stop();
  await pulse?.stop();
});

const peak = (s, from, to) => {
  let p = 0;
  for (let i = 2 * from; i < Math.min(s.length, 2 * to); ++i) p = Math.max(p, Math.abs(s[i]));
  return p;
};

// Clicks and waits for a second of loud sound from the click on; returns
// the frame of its first loud sample.
async function heardAfter(target) {
  const from = recording.frames();
  await target.click();
  const deadline = Date.now() + 15000;
  for (;;) {
    const s = recording.samples();
    let first = -1;
    for (let i = 2 * from; i < s.length; ++i) if (Math.abs(s[i]) > loud) { first = Math.floor(i / 2); break; }
    if (first >= 0 && s.length / 2 >= first + rate) return first;
    if (Date.now() > deadline) assert.fail(`nothing loud on the monitor 15 s after the click; server:\n${pulse.log()}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The wall-clock time at which the recording started, from the reading
// that was least late.
async function timeline() {
  const wall = () => performance.timeOrigin + performance.now();
  let start = Infinity;
  for (const until = wall() + 300; wall() < until;) {
    const frames = recording.frames();
    start = Math.min(start, wall() - frames * 1000 / rate);
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
  return start;
}

// Stops, and returns how much sound came after the click, in ms of audio.
async function soundAfterStop(module) {
  const stop = button(module, 'Stop');
  await stop.waitFor();
  const start = await timeline();
  const sent = performance.timeOrigin + performance.now();
  await stop.click();
  const done = performance.timeOrigin + performance.now();
  const stamped = await page.evaluate(() => window.umxClickAt);
  const clickAt = Math.min(Math.max(stamped, sent), done);
  const stopFrame = Math.round((clickAt - start) * rate / 1000);
  assert.ok(await recording.reach(stopFrame + rate / 2), 'the monitor stopped recording');
  const s = recording.samples();
  let last = stopFrame;
  for (let i = 2 * stopFrame; i < 2 * (stopFrame + rate / 2); ++i) if (s[i] !== 0) last = Math.floor(i / 2);
  return (last - stopFrame) * 1000 / rate;
}

test('Play and Restart are heard, and Stop silences them within 50 ms', async (t) => {
  const module = moduleOf(page, 'Credits.umx', 1);
  const after = [];
  for (const start of ['Play', 'Restart', 'Play']) {
    const first = await heardAfter(button(module, start));
    const until = recording.frames();
    const s = recording.samples();
    let quiet = 0, windows = 0;
    for (let f = first; f + tenMs <= until; f += tenMs, ++windows) if (peak(s, f, f + tenMs) < loud) ++quiet;
    // A machine this busy may let the server run dry for a moment: the
    // server's business, not the page's, as long as it is rare.
    assert.ok(windows >= 100, `${start}: only ${windows * 10} ms heard`);
    assert.ok(quiet <= windows / 10, `${start}: ${quiet} of ${windows} windows of 10 ms were quiet while playing`);
    after.push(await soundAfterStop(module));
    t.diagnostic(`${start}: loud for ${windows * 10} ms (${quiet} windows of 10 ms quiet); ` +
      `sound after Stop ${after.at(-1).toFixed(1)} ms`);
  }
  const median = [...after].sort((a, b) => a - b)[1];
  assert.ok(median <= 50, `sound went on after Stop for ${after.map((ms) => ms.toFixed(1)).join(', ')} ms of audio`);
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
