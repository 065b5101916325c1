// The web page in Debian's Chromium, driven as a person would: a folder of
// packages opened through the folder picker. Prints one line of JSON:
//   listMs     from handing over the folder until every package is listed
//   starved    audio quanta the worklet found empty while a module played
//              through that listing and the sections after it
//   played     seconds of music played meanwhile
//   node bench/web_driver.mjs URL FOLDER COUNT PACKAGE
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const [url, folder, count, playable] = process.argv.slice(2);
const web = fileURLToPath(new URL('../web/package.json', import.meta.url));
const { chromium } = createRequire(web)('playwright-core');

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('#umx-version').textContent !== 'umx');

  // Listing alone: the best of three fresh pages.
  let listMs = Infinity;
  for (let round = 0; round < 3; ++round) {
    await page.reload();
    await page.waitForFunction(() => document.querySelector('#umx-version').textContent !== 'umx');
    const picker = await page.$('#open-folder');
    await page.evaluate(() => {
      window.benchListed = new Promise((resolve) => {
        const input = document.querySelector('#open-folder');
        input.addEventListener('change', () => {
          const start = performance.now();
          const status = document.querySelector('#status');
          new MutationObserver((_, observer) => {
            if (/^Opened/.test(status.textContent)) { observer.disconnect(); resolve(performance.now() - start); }
          }).observe(status, { childList: true, characterData: true, subtree: true });
        }, { once: true });
      });
    });
    await picker.setInputFiles(folder);
    listMs = Math.min(listMs, await page.evaluate(() => window.benchListed));
    const listed = await page.locator('[data-package]').count();
    if (listed !== Number(count)) throw new Error(`listed ${listed} packages of ${count}`);
  }

  // Playback while the same folder is listed and its sections timed.
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#umx-version').textContent !== 'umx');
  await page.setInputFiles('#open', playable);
  const module = page.locator('[data-module="1"]').first();
  await module.locator('[data-section]').first().waitFor();
  // The example's sections are short: looped, one outlasts the listing.
  await module.getByLabel('Loops').fill('1000');
  await module.getByRole('button', { name: 'Play', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#now-playing').dataset.state === 'playing');
  await page.setInputFiles('#open-folder', folder);
  await page.waitForFunction((n) => document.querySelectorAll('[data-package]').length === n + 1, Number(count), { timeout: 120_000 });
  await page.waitForTimeout(3000);
  const bar = page.locator('#now-playing');
  const state = await bar.getAttribute('data-state');
  const starved = Number(await bar.getAttribute('data-starved'));
  const played = await page.locator('#now-playing .np-time').textContent();
  await module.getByRole('button', { name: 'Stop', exact: true }).click();
  console.log(JSON.stringify({ listMs: Math.round(listMs), starved, state, played }));
} finally {
  await browser.close();
}
