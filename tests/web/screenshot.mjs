// The README's pictures of the page, taken from the real page:
//   node tests/web/screenshot.mjs URL OUT_DIR FOLDER
// FOLDER is a game's folder (GAME/Music/*.umx) opened through the folder
// picker. Writes OUT_DIR/web-list.png (the list), web-details.png (a
// package opened), web-rip.png (Rip album under way) and web-phone.png
// (390×844). Uses the browser tests' playwright-core.
import path from 'node:path';
import { chromium } from 'playwright-core';

const [url, out, folder] = process.argv.slice(2);
if (!url || !out || !folder) {
  console.error('usage: node tests/web/screenshot.mjs URL OUT_DIR FOLDER');
  process.exit(2);
}
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

async function opened(viewport) {
  const page = await browser.newPage({ viewport, colorScheme: process.env.SCHEME || 'light' });
  await page.goto(url, { waitUntil: 'load' });
  await page.locator('input#open-folder').setInputFiles(folder);
  await page.locator('[data-row]').first().waitFor();
  // Every row's length shows once its modules are timed.
  await page.waitForFunction(() => !document.querySelector('#status')?.textContent.startsWith('Listing'));
  await page.waitForTimeout(1500);
  return page;
}
const shot = (page, name) => page.screenshot({ path: path.join(out, name) });

const desktop = { width: 1280, height: 800 };
let page = await opened(desktop);
await shot(page, 'web-list.png');

// A package of two modules opened on its details.
const row = page.locator('[data-row]').filter({ hasText: 'Twin' }).first();
await row.locator('.row-name').click();
await row.locator('[data-section]').first().waitFor();
await page.waitForTimeout(500);
await row.scrollIntoViewIfNeeded();
await shot(page, 'web-details.png');

// Rip album under way: many loops, so that the picture catches it rendering.
await page.getByRole('button', { name: 'Rip album', exact: true }).click();
await page.locator('input#rip-artist').fill('Various');
await page.locator('input#rip-loops').fill('40');
await page.getByRole('button', { name: 'Rip to zip', exact: true }).click();
await page.locator('#rip-state').filter({ hasText: / · now: / }).waitFor({ timeout: 60000 });
await page.waitForTimeout(1500);
await shot(page, 'web-rip.png');
await page.getByRole('button', { name: 'Cancel', exact: true }).click();
await page.close();

page = await opened({ width: 390, height: 844 });
await shot(page, 'web-phone.png');
await browser.close();
