// The README's picture of the page: tests/web/screenshot.mjs URL OUT.png PACKAGE...
// (SCHEME=dark for the dark theme). Uses the browser tests' playwright-core.
import { chromium } from 'playwright-core';
const [url, out, ...files] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox','--disable-gpu','--disable-quic','--no-first-run','--disable-background-networking','--disable-component-update','--disable-sync'] });
const page = await browser.newPage({ viewport: { width: 1100, height: 820 }, colorScheme: process.env.SCHEME || 'light' });
await page.goto(url);
await page.setInputFiles('input#open', files);
// The first row opened on its modules.
await page.locator('[data-row] .row-name').first().click();
await page.waitForSelector('[data-section]');
await page.waitForTimeout(800);
await page.screenshot({ path: out, fullPage: !!process.env.FULL });
await browser.close();
