// Play heard through a real sound server: Chromium plays into a private
// PulseAudio's null sink, whose monitor parec records.
//
// How "silent within 50 ms of Stop" is measured: the recording's file grows
// in real time, so its length in frames, read just before the click is sent,
// places that moment on the recording's timeline. The page stamps the click
// itself (a capturing listener, performance.timeOrigin + now, the same wall
// clock as ours); the stamp, kept between the moments just before and just
// after the click was sent, moves that place on by the time between. parec
// hands its frames over a few milliseconds late, which puts the click
// earlier on the timeline than it was: the sound measured after it is, if
// anything, longer than what was heard. What counts is the last sample that
// is not exactly zero, in half a second of recording after the click.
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

// Stops, and returns how much sound came after the click, in ms of audio.
async function soundAfterStop(module) {
  const stop = button(module, 'Stop');
  await stop.waitFor();
  const sent = { at: Date.now(), frames: recording.frames() };
  await stop.click();
  const done = Date.now();
  const stamped = await page.evaluate(() => window.umxClickAt);
  const clickAt = Math.min(Math.max(stamped, sent.at), done);
  const stopFrame = sent.frames + Math.round((clickAt - sent.at) * rate / 1000);
  assert.ok(await recording.reach(stopFrame + rate / 2), 'the monitor stopped recording');
  const s = recording.samples();
  let last = stopFrame;
  for (let i = 2 * stopFrame; i < 2 * (stopFrame + rate / 2); ++i) if (s[i] !== 0) last = Math.floor(i / 2);
  return { ms: (last - stopFrame) * 1000 / rate, clickMs: clickAt - sent.at };
}

test('Play is heard, and Stop silences it within 50 ms', async (t) => {
  const module = moduleOf(page, 'Credits.umx', 1);
  const first = await heardAfter(button(module, 'Play'));
  const until = recording.frames();
  const s = recording.samples();
  let quiet = 0, windows = 0;
  for (let f = first; f + tenMs <= until; f += tenMs, ++windows) if (peak(s, f, f + tenMs) < loud) ++quiet;
  t.diagnostic(`loud for ${windows} windows of 10 ms, ${quiet} of them quiet`);
  assert.ok(windows >= 100, `only ${windows * 10} ms heard`);
  // A machine this busy may let the server run dry for a moment: the
  // server's business, not the page's, as long as it is rare.
  assert.ok(quiet <= windows / 10, `${quiet} of ${windows} windows of 10 ms were quiet while playing`);

  const after = await soundAfterStop(module);
  t.diagnostic(`sound after Stop: ${after.ms.toFixed(1)} ms of audio (the click took ${after.clickMs} ms to send)`);
  assert.ok(after.ms <= 50, `sound went on for ${after.ms.toFixed(1)} ms of audio after Stop`);
});

test('Restart is heard again after Stop, and stops again', async () => {
  const module = moduleOf(page, 'Credits.umx', 1);
  await heardAfter(button(module, 'Restart'));
  const after = await soundAfterStop(module);
  assert.ok(after.ms <= 50, `sound went on for ${after.ms.toFixed(1)} ms of audio after Stop`);
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
