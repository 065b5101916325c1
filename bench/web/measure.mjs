// The page's timings and size, measured in Debian's Chromium with the
// browser tests' own helpers (tests/web/lib). Prints one row per figure,
// "name | measured | goal | verdict"; bench/web/run sets the scene.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { button, launch, load, moduleOf, open } from '../../tests/web/lib/browser.mjs';
import { packages, siteDir, siteUrl } from '../../tests/web/lib/setup.mjs';

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const row = (...cells) => console.log(cells.join(' | '));
const verdict = (ok) => (ok ? 'pass' : 'FAIL');
const mib = (bytes) => `${(bytes / 1048576).toFixed(2)} MiB`;

const browser = await launch();
try {
  // A first visit each time: a new context has no cache and no service worker.
  const loads = [];
  for (let run = 0; run < 5; ++run) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const t0 = performance.now();
    await page.goto(siteUrl, { waitUntil: 'load' });
    await page.locator('input#open').setInputFiles(path.join(packages, 'Foundry.umx'));
    await page.locator('[data-package="Foundry.umx"] [data-module] .facts').waitFor({ state: 'visible' });
    loads.push(performance.now() - t0);
    await context.close();
  }
  row('web: first visit to the first package listed', `${median(loads).toFixed(0)} ms median of ${loads.length} ` +
    `(best ${Math.min(...loads).toFixed(0)} ms)`, '—', 'measured only');

  // Everything a first visit fetches, the service worker's own fetches too,
  // each file once, raw and as gzip -9 would send it.
  {
    const context = await browser.newContext();
    const page = await context.newPage();
    const fetched = new Set();
    context.on('request', (r) => {
      const url = new URL(r.url());
      if (url.origin === new URL(siteUrl).origin) fetched.add(url.pathname);
    });
    await page.goto(siteUrl, { waitUntil: 'load' });
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await page.waitForLoadState('networkidle');
    await context.close();
    let raw = 0, packed = 0;
    const files = [...fetched].map((p) => (p.endsWith('/') ? `${p}index.html` : p));
    for (const file of files) {
      const where = path.join(siteDir, decodeURIComponent(file));
      raw += fs.statSync(where).size;
      packed += execFileSync('gzip', ['-9', '-c', where], { maxBuffer: 1 << 30 }).length;
    }
    const largest = files.map((f) => [f, fs.statSync(path.join(siteDir, f)).size]).sort((a, b) => b[1] - a[1])[0];
    row('web: what a first visit downloads', `${mib(raw)} raw, ${mib(packed)} gzip -9, in ${files.length} files ` +
      `(largest ${largest[0]}: ${mib(largest[1])})`, '≤ 2 MiB gzip -9', verdict(packed <= 2 * 1048576));
  }

  const { page } = await load(browser);
  await page.evaluate(() => {
    for (const id of ['open', 'open-folder']) {
      document.getElementById(id).addEventListener('change', () => { window.umxPicked = performance.now(); }, true);
    }
  });

  // A folder of 1,000 packages, from the picker's change to the last one's
  // facts on screen, as the page itself clocks it.
  {
    const folder = path.join(packages, 'Thousand');
    const count = fs.readdirSync(folder).length;
    const t0 = performance.now();
    await page.locator('input#open-folder').setInputFiles(folder);
    const listedAt = await (await page.waitForFunction((n) =>
      document.querySelectorAll('[data-package] [data-module] .facts').length >= n && performance.now(),
    count, { timeout: 120000, polling: 'raf' })).jsonValue();
    const inPage = listedAt - await page.evaluate(() => window.umxPicked);
    row(`web: open a folder of ${count.toLocaleString('en')} packages`, `${inPage.toFixed(0)} ms from the folder ` +
      `picked to all listed (${(performance.now() - t0).toFixed(0)} ms with handing the files over)`,
    '< 1 s', verdict(inPage < 1000));
  }

  // Render WAV of a minute of music, from the click to the download, against
  // umxtool rendering the same module (timed by hyperfine beforehand).
  {
    await open(page, ['Minute.umx']);
    const renderButton = button(moduleOf(page, 'Minute.umx', 1), 'Render WAV');
    const times = [];
    for (let run = 0; run <= 5; ++run) {
      const t0 = performance.now();
      const [file] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), renderButton.click()]);
      const took = performance.now() - t0;
      await file.delete();
      if (run > 0) times.push(took);  // the first warms the worker up
    }
    const tool = Number(process.env.UMX_BENCH_TOOL_RENDER_MS);
    const ratio = median(times) / tool;
    row('web: Render WAV of a 61.4 s module', `${median(times).toFixed(0)} ms median of ${times.length} in the page, ` +
      `umxtool render ${tool.toFixed(0)} ms: ${ratio.toFixed(2)}×`, '≤ 1.5× umxtool', verdict(ratio <= 1.5));
  }
} finally {
  await browser.close();
}
