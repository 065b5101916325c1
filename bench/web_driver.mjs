// The web page in Debian's Chromium, driven as a person would: a module
// playing while a folder of packages, opened through the folder picker, is
// listed and its sections timed. Prints one line of JSON:
//   starved    audio quanta the worklet found empty meanwhile
//   state      the player's state at the end ("playing")
//   played     time of music played meanwhile
//   node bench/web_driver.mjs URL FOLDER COUNT PACKAGE
// (the time to list such a folder is bench/web/run's row)
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const [url, folder, count, playable] = process.argv.slice(2);
// The browser tests' playwright-core (tests/web, set up by npm ci there).
const tests = fileURLToPath(new URL('../tests/web/package.json', import.meta.url));
const { chromium } = createRequire(tests)('playwright-core');

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('#umx-version').textContent !== 'umx');

  // Playback while the folder is listed and its sections timed.
  await page.setInputFiles('#open', playable);
  // Its row's details hold its module's controls.
  await page.locator('[data-row] .row-name').first().click();
  const module = page.locator('[data-module="1"]').first();
  await module.locator('[data-section]').first().waitFor();
  // The example's sections are short: looped, one outlasts the listing.
  await module.getByLabel('Loops').fill('1000');
  await module.getByRole('button', { name: 'Play', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#now-playing').dataset.state === 'playing');
  await page.setInputFiles('#open-folder', folder);
  await page.waitForFunction((n) => document.querySelectorAll('[data-row]').length === n + 1, Number(count), { timeout: 120_000 });
  await page.waitForTimeout(3000);
  const bar = page.locator('#now-playing');
  const state = await bar.getAttribute('data-state');
  const starved = Number(await bar.getAttribute('data-starved'));
  const played = await page.locator('#now-playing .np-time').textContent();
  await module.getByRole('button', { name: 'Stop', exact: true }).click();
  console.log(JSON.stringify({ starved, state, played }));
} finally {
  await browser.close();
}
