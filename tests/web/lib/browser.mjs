// Debian's Chromium through playwright-core: one browser and one page load
// per group, the packages opened through the page's own file picker.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { packagePath, scratch, siteUrl } from './setup.mjs';

const args = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// `extraArgs` and `env` are for the sound group, which also wants the sound
// that playwright mutes by default.
export function launch({ extraArgs = [], env, audible = false } = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...args, ...extraArgs],
    ignoreDefaultArgs: audible ? ['--mute-audio'] : [],
    ...(env ? { env } : {}),
  });
}

// A new context with the page loaded; exceptions the page leaves uncaught
// are kept for the group's last check.
export async function load(browser, url = siteUrl) {
  const context = await browser.newContext({ acceptDownloads: true });
  // A control that is not there fails its check in seconds, not half a minute.
  context.setDefaultTimeout(10000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e.stack || e)));
  await page.goto(url, { waitUntil: 'load' });
  await page.locator('input#open').waitFor({ state: 'attached' });
  return { context, page, errors };
}

// A group's one browser and page load, with `packages` opened through the
// picker before its first check: `take` gets what load() gives.
export function loadedFor(packages, take, url = siteUrl) {
  let browser;
  before(async () => {
    browser = await launch();
    const loaded = await load(browser, url);
    take({ ...loaded, browser });
    if (packages.length > 0) await open(loaded.page, packages);
  });
  after(() => browser?.close());
}

export const cssString = (s) => `"${s.replace(/[\\"]/g, '\\$&').replace(/\n/g, '\\a ')}"`;

// The newest element of an opened file: a page may keep earlier ones.
export const packageOf = (page, name) => page.locator(`[data-package=${cssString(name)}]`).last();
export const moduleOf = (page, name, number) => packageOf(page, name).locator(`[data-module="${number}"]`);
// A package's row in the list, by its path (a file picked alone: its name).
export const rowOf = (page, path) => page.locator(`[data-row=${cssString(path)}]`);

// Opens a listed package's details, where its modules and their buttons
// are, unless they are open.
export async function openDetails(page, path) {
  const name = rowOf(page, path).locator('.row-name');
  await name.waitFor({ state: 'attached', timeout: 15000 });
  if (await name.getAttribute('aria-expanded') !== 'true') await name.click();
}

// Opens the packages in one pick and waits until each one is listed, then
// opens its details: its modules' facts shown, or its failure.
export async function open(page, names) {
  await page.locator('input#open').setInputFiles(names.map(packagePath));
  for (const name of names) {
    await openDetails(page, name);
    await packageOf(page, name).locator('[data-module] .facts, [data-error]').first()
      .waitFor({ state: 'attached', timeout: 15000 });
  }
}

export async function facts(page, name) {
  const modules = packageOf(page, name).locator('[data-module]');
  const out = [];
  for (const m of await modules.all()) {
    const text = await m.locator('.facts').textContent();
    out.push(text.split('\n').map((l) => l.trimEnd()).filter((l) => l !== ''));
  }
  return out;
}

export const button = (scope, name) => scope.getByRole('button', { name, exact: true });

// Clicks and keeps what the click downloads: its suggested name and bytes.
export async function download(page, target) {
  const [file] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), target.click()]);
  const failure = await file.failure();
  assert.equal(failure, null, `the download of ${file.suggestedFilename()} failed`);
  const where = fs.mkdtempSync(path.join(scratch, 'download-'));
  const saved = path.join(where, file.suggestedFilename());
  await file.saveAs(saved);
  return { name: file.suggestedFilename(), path: saved, bytes: fs.readFileSync(saved) };
}
