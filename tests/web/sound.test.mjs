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
import { button, launch, load, moduleOf, open, rowOf } from './lib/browser.mjs';
import { until } from './lib/poll.mjs';
import { rate, record, startPulse } from './lib/pulse.mjs';
import * as umxtool from './lib/umxtool.mjs';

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
  // 15 s of a held chord: it plays on well past every check below. Twin's
  // sections last about two seconds: the queue goes through them quickly.
  await open(page, ['Credits.umx', 'Twin.umx']);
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

const bar = () => page.locator('#now-playing');
// What the bar says and its state, once it says `what`.
async function playing(what, state = 'playing') {
  const read = async () => ({ state: await bar().getAttribute('data-state'), what: await bar().locator('.np-what').textContent() });
  const got = await until(read, (r) => r.state === state && r.what === what, { timeout: 15000 });
  assert.deepStrictEqual(got, { state, what });
}

test('a section\'s button plays that section', async () => {
  const module = moduleOf(page, 'Twin.umx', 2);
  const section = module.locator('[data-section="1"]');
  await section.click();
  await playing('Playing Twin (2).s3m, section 1');
  assert.equal(await section.getAttribute('aria-current'), 'true', 'the section that plays is not marked');
  assert.equal(await page.locator('#status').textContent(), 'Playing Twin (2).s3m, section 1.');
  await button(page, 'Stop').first().click();
  await playing('Stopped Twin (2).s3m, section 1', 'stopped');
});

// Play all goes through every section of every module of the rows shown;
// Next and Previous step through them, and one that ends starts the next.
test('Play all, Next and Previous go through the queue, which goes on by itself', async () => {
  await page.getByRole('searchbox', { name: 'Filter' }).fill('twin');
  await button(page, 'Play all').click();
  await playing('Playing Twin.s3m, section 0');
  const steps = [['Next', 'Twin.s3m, section 1'], ['Next', 'Twin (2).s3m, section 0'], ['Previous', 'Twin.s3m, section 1']];
  for (const [name, what] of steps) {
    await button(page, name).click();
    await playing(`Playing ${what}`);
  }
  // About two seconds on, Twin.s3m's section 1 ends and the next begins.
  await playing('Playing Twin (2).s3m, section 0');
  await button(page, 'Next').click();
  await playing('Playing Twin (2).s3m, section 1');
  await button(page, 'Next').click();
  assert.equal(await page.locator('#status').textContent(), 'That was the last section of the list.');
  // The last one ends, and the queue with it.
  await playing('Played Twin (2).s3m, section 1', 'ended');
  await until(() => page.locator('#status').textContent(), (t) => t === 'Played to the end of the list.');
  assert.equal(await page.locator('#status').textContent(), 'Played to the end of the list.');
  await page.getByRole('searchbox', { name: 'Filter' }).fill('');
});

// Moving the slider moves the music: near the end of Credits' 15 s, it
// ends with the section, not a quarter of a minute later. Played by Play,
// once through: the queue would go on to the next at the end.
test('the Position slider moves playback', async () => {
  const [[section]] = umxtool.sections('Credits.umx');
  const [m, s] = section.duration.split(':');
  const length = Number(m) * 60 + Number(s);
  await button(moduleOf(page, 'Credits.umx', 1), 'Play').click();
  await playing('Playing Credits.mod, section 0');
  const slider = page.getByRole('slider', { name: 'Position' });
  assert.equal(Number(await slider.getAttribute('max')), length, 'the slider spans the section');
  const clockText = (t) => `${Math.floor(t / 60)}:${String(Math.floor(t) % 60).padStart(2, '0')}`;
  assert.equal(await page.locator('.np-total').textContent(), clockText(length));
  const to = length - 3;
  await slider.evaluate((input, value) => {
    input.value = String(value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, to);
  // The slider and the elapsed time, read at one moment.
  const read = () => page.evaluate(() => ({
    at: Number(document.querySelector('#position').value),
    shown: document.querySelector('.np-time').textContent,
  }));
  const moved = await until(read, ({ at }) => at > to && at < to + 1.5, { timeout: 5000 });
  assert.ok(moved.at > to && moved.at < to + 1.5, `at ${moved.at} s after moving to ${to} s`);
  assert.equal(moved.shown, clockText(moved.at), 'the elapsed time');
  await playing('Played Credits.mod, section 0', 'ended');
  // Where it ended, counted from where it moved to: the section's end, not
  // three seconds short of it plus the whole of it.
  const time = await page.locator('.np-time').textContent();
  const [endM, endS] = time.split(':');
  assert.ok(Math.abs(Number(endM) * 60 + Number(endS) - length) <= 1, `ended at ${time} of ${section.duration}`);
});

// Space plays the row that has the focus, and stops it.
test('Space plays and stops the focused row', async () => {
  await rowOf(page, 'Credits.umx').locator('.row-name').focus();
  await page.keyboard.press(' ');
  await playing('Playing Credits.mod, section 0');
  await page.keyboard.press(' ');
  await playing('Stopped Credits.mod, section 0', 'stopped');
  assert.equal(await rowOf(page, 'Credits.umx').locator('.row-name').getAttribute('aria-expanded'), 'true',
    'Space opened or closed the row');
});

test('the page threw nothing', () => {
  assert.deepStrictEqual(errors, []);
});
