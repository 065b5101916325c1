// The page's timings and size, measured in Debian's Chromium with the
// browser tests' own helpers (tests/web/lib). Prints one row per figure,
// "name | measured | goal | verdict"; bench/web/run sets the scene.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { button, launch, load, moduleOf, open } from '../../tests/web/lib/browser.mjs';
import { packages, ripRoot, scratch, siteDir, siteUrl, tool } from '../../tests/web/lib/setup.mjs';

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const row = (...cells) => console.log(cells.join(' | '));
const verdict = (ok) => (ok ? 'pass' : 'FAIL');
const mib = (bytes) => `${(bytes / 1048576).toFixed(2)} MiB`;
// A package listed: its row, which says how many modules it holds.
const listed = (name) => `[data-row="${name}"] .row-modules`;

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
    await page.locator(listed('Foundry.umx')).waitFor({ state: 'visible' });
    loads.push(performance.now() - t0);
    await context.close();
  }
  row('web: first visit to the first package listed', `${median(loads).toFixed(0)} ms median of ${loads.length} ` +
    `(best ${Math.min(...loads).toFixed(0)} ms)`, '—', 'measured only');

  // What a first visit fetches before its first package is listed, each
  // file once, raw and as gzip -9 would send it; the service worker's own
  // fetches (it caches the whole site for offline use) are the next row's.
  const gzipped = (file) => execFileSync('gzip', ['-9', '-c', path.join(siteDir, file)], { maxBuffer: 1 << 30 }).length;
  {
    const context = await browser.newContext();
    const page = await context.newPage();
    const fetched = new Set();
    context.on('request', (r) => {
      const url = new URL(r.url());
      if (url.origin === new URL(siteUrl).origin && !r.serviceWorker()) fetched.add(url.pathname);
    });
    await page.goto(siteUrl, { waitUntil: 'load' });
    await page.locator('input#open').setInputFiles(path.join(packages, 'Foundry.umx'));
    await page.locator(listed('Foundry.umx')).waitFor({ state: 'visible' });
    await context.close();
    let raw = 0, packed = 0;
    const files = [...new Set([...fetched].map((p) => decodeURIComponent(p.endsWith('/') ? `${p}index.html` : p)))];
    for (const file of files) {
      raw += fs.statSync(path.join(siteDir, file)).size;
      packed += gzipped(file);
    }
    const largest = files.map((f) => [f, fs.statSync(path.join(siteDir, f)).size]).sort((a, b) => b[1] - a[1])[0];
    row('web: what a first visit downloads to its first package listed', `${mib(raw)} raw, ${mib(packed)} gzip -9, ` +
      `in ${files.length} files (largest ${largest[0]}: ${mib(largest[1])})`, '≤ 1 MiB gzip -9',
    verdict(packed <= 1048576));
  }
  // Everything the service worker caches for offline use: the whole site.
  {
    const files = fs.readdirSync(siteDir).filter((f) => fs.statSync(path.join(siteDir, f)).isFile());
    const packed = files.reduce((sum, f) => sum + gzipped(f), 0);
    const raw = files.reduce((sum, f) => sum + fs.statSync(path.join(siteDir, f)).size, 0);
    row('web: what it caches for offline use', `${mib(raw)} raw, ${mib(packed)} gzip -9, in ${files.length} files`,
      '≤ 3 MiB gzip -9', verdict(packed <= 3 * 1048576));
  }

  // A folder of 1,000 packages, from the picker's change to the last one's
  // row in the page, as the page itself clocks it; a fresh page each time.
  // Judged on the median of 3, so that one lucky run cannot pass it. Beside
  // it, the first screen of rows at 1280×800: from the change to the rows
  // reaching the bottom of the window.
  {
    const folder = path.join(packages, 'Thousand');
    const count = fs.readdirSync(folder).length;
    const inPage = [], overall = [], firstScreen = [];
    for (let run = 0; run < 3; ++run) {
      const { context, page } = await load(browser);
      await page.setViewportSize({ width: 1280, height: 800 });
      // A person picks the folder once the page works, not while its core
      // is still starting: one package listed first says it does.
      await page.locator('input#open').setInputFiles(path.join(packages, 'Foundry.umx'));
      await page.locator(listed('Foundry.umx')).waitFor({ state: 'visible' });
      await page.evaluate(() => {
        document.getElementById('open-folder').addEventListener('change', () => {
          window.umxPicked = performance.now();
        }, true);
        // Each frame the page draws until the rows fill the window.
        const watch = () => {
          const rows = document.querySelectorAll('[data-row]');
          const last = rows[rows.length - 1];
          if (window.umxPicked && rows.length > 1 && last.getBoundingClientRect().top >= window.innerHeight) {
            window.umxFirstScreen = performance.now();
          } else {
            requestAnimationFrame(watch);
          }
        };
        requestAnimationFrame(watch);
      });
      const t0 = performance.now();
      await page.locator('input#open-folder').setInputFiles(folder);
      const listedAt = await (await page.waitForFunction((n) =>
        document.querySelectorAll('[data-row] .row-modules').length >= n && performance.now(),
      count + 1, { timeout: 120000, polling: 'raf' })).jsonValue();
      overall.push(performance.now() - t0);
      const { picked, screen } = await page.evaluate(() => ({ picked: window.umxPicked, screen: window.umxFirstScreen }));
      inPage.push(listedAt - picked);
      firstScreen.push(screen - picked);
      await context.close();
    }
    row(`web: open a folder of ${count.toLocaleString('en')} packages`, `${median(inPage).toFixed(0)} ms median of 3 ` +
      `(best ${Math.min(...inPage).toFixed(0)} ms) from the folder picked to all listed; ` +
      `${median(overall).toFixed(0)} ms with handing the files over`, '< 1 s', verdict(median(inPage) < 1000));
    row(`web: the first screen of rows of ${count.toLocaleString('en')} packages`, `${median(firstScreen).toFixed(0)} ms ` +
      `median of 3 (best ${Math.min(...firstScreen).toFixed(0)} ms) from the folder picked to rows down to the ` +
      'bottom of a 1280×800 window', '≤ 200 ms', verdict(median(firstScreen) <= 200));
  }

  const { page } = await load(browser);
  // Render WAV of a minute of music, from the user's click to the browser's
  // download, against umxtool rendering the same package to a file. The two
  // take turns, after a round to warm both up: on a machine shared with
  // builds the load drifts from one second to the next, and turns put both
  // under the same load. The click is clocked in the page, not where
  // playwright starts clicking: its checks before a click are not the
  // page's. Beside it, the render alone in the page's worker (the part the
  // core does), and what Chromium takes to download a file of that size
  // made in the page with no render at all: the floor any page stands on.
  {
    await open(page, ['Minute.umx']);
    // The download's own link is clicked too; only the button's click counts.
    await page.evaluate(() => document.addEventListener('click', (event) => {
      if (event.target.closest('button')) window.umxClicked = performance.timeOrigin + performance.now();
    }, true));
    const [worker] = page.workers().filter((w) => w.url().endsWith('render-worker.js'));
    await worker.evaluate(() => {
      const original = render; // eslint-disable-line no-undef
      self.umxRenders = [];
      render = async (request) => { // eslint-disable-line no-undef, no-global-assign
        await renderModule(); // eslint-disable-line no-undef
        const t0 = performance.now();
        const reply = await original(request);
        self.umxRenders.push(performance.now() - t0);
        return reply;
      };
    });
    // The form's format starts at WAV.
    const renderButton = button(moduleOf(page, 'Minute.umx', 1), 'Render');
    const out = path.join(scratch, 'Minute.wav');
    const inPage = [], byTool = [], sizes = [];
    for (let round = 0; round <= 7; ++round) {
      const t0 = performance.now();
      execFileSync(tool, ['render', '--force', '-o', out, path.join(packages, 'Minute.umx')]);
      const toolTook = performance.now() - t0;
      const [[file, startedAt]] = await Promise.all([
        page.waitForEvent('download', { timeout: 120000 })
          .then((d) => [d, performance.timeOrigin + performance.now()]),
        renderButton.click()]);
      const pageTook = startedAt - await page.evaluate(() => window.umxClicked);
      sizes.push(fs.statSync(await file.path()).size);
      await file.delete();
      if (round > 0) inPage.push(pageTook), byTool.push(toolTook);
    }
    const inWorker = (await worker.evaluate(() => self.umxRenders)).slice(1);
    const floor = [];
    for (let round = 0; round <= 7; ++round) {
      const [[file, startedAt]] = await Promise.all([
        page.waitForEvent('download', { timeout: 120000 })
          .then((d) => [d, performance.timeOrigin + performance.now()]),
        page.evaluate((size) => {
          const bytes = new Uint8Array(size).fill(1);
          window.umxClicked = performance.timeOrigin + performance.now();
          const link = document.createElement('a');
          link.href = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
          link.download = 'floor.wav';
          link.click();
        }, sizes[0])]);
      const took = startedAt - await page.evaluate(() => window.umxClicked);
      await file.delete();
      if (round > 0) floor.push(took);
    }
    const toolMedian = median(byTool);
    const ratio = median(inPage) / toolMedian;
    const workerRatio = median(inWorker) / toolMedian;
    row('web: Render WAV of a 61.4 s module, click to download', `${median(inPage).toFixed(0)} ms in the page, ` +
      `${toolMedian.toFixed(0)} ms umxtool render (medians of ${inPage.length}, taking turns): ` +
      `${ratio.toFixed(2)}×`, '≤ 1.5× umxtool', verdict(ratio <= 1.5));
    row('web: the same render in the page\'s worker', `${median(inWorker).toFixed(0)} ms: ` +
      `${workerRatio.toFixed(2)}× umxtool render`, '≤ 1.5× umxtool', verdict(workerRatio <= 1.5));
    row(`web: Chromium's download of a ${mib(sizes[0])} file made in the page, no render`,
      `${median(floor).toFixed(0)} ms from the Blob's making to the download (median of ${floor.length})`,
      '—', 'measured only');
  }

  // Rip album of the 8-package folder into a zip, FLAC, on two rip workers,
  // from the click to the whole zip downloaded, against umxtool rip --jobs 2
  // of the same folder rendering every track again. Taking turns again.
  {
    const context = await browser.newContext({ acceptDownloads: true });
    // Two workers whatever the machine: the goal is against two jobs.
    await context.addInitScript(() => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 2 }));
    const page = await context.newPage();
    await page.goto(siteUrl, { waitUntil: 'load' });
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 30000 });
    await page.locator('input#open-folder').setInputFiles(path.join(ripRoot, 'Game'));
    await page.waitForFunction(() => document.querySelectorAll('[data-row]').length === 8);
    await page.evaluate(() => document.addEventListener('click', (event) => {
      if (event.target.closest('button')) window.umxClicked = performance.timeOrigin + performance.now();
    }, true));
    await button(page, 'Rip album').click();
    await page.locator('select#rip-format').selectOption('flac');
    const out = path.join(scratch, 'rip-bench');
    const inPage = [], byTool = [];
    let tracks = 0;
    for (let round = 0; round <= 5; ++round) {
      const t0 = performance.now();
      execFileSync(tool, ['rip', '--format', 'flac', '--jobs', '2', '--force', '-o', out, path.join(ripRoot, 'Game', 'Music')],
        { stdio: 'ignore' });
      const toolTook = performance.now() - t0;
      const [file] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), button(page, 'Rip to zip').click()]);
      await file.path();  // the whole zip, streamed as it was made
      const pageTook = performance.timeOrigin + performance.now() - await page.evaluate(() => window.umxClicked);
      await page.locator('#rip-summary').waitFor({ state: 'visible' });
      tracks = fs.readdirSync(path.join(out, 'Game')).filter((n) => n.endsWith('.flac')).length;
      await file.delete();
      if (round > 0) inPage.push(pageTook), byTool.push(toolTook);
    }
    const ratio = median(inPage) / median(byTool);
    row(`web: Rip album of 8 packages (${tracks} tracks) to a FLAC zip on 2 workers, click to download`,
      `${median(inPage).toFixed(0)} ms in the page, ${median(byTool).toFixed(0)} ms umxtool rip --jobs 2 ` +
      `(medians of ${inPage.length}, taking turns): ${ratio.toFixed(2)}×`, '≤ 1.5× umxtool', verdict(ratio <= 1.5));
    await context.close();
  }
} finally {
  await browser.close();
}
