// The whole page in one file, for people with no server to run: opened by a
// double click (file://), it does what the served page does but install
// itself.
//   node web/tools/single-file.mjs SITE_DIR OUT_FILE
//
// A page opened from file:// may fetch nothing, not even its own files, and
// Chromium refuses module workers and audio worklets made from blob URLs
// there. So:
// - the page's ES modules go in as data: URLs behind an import map, their
//   "./x.js" imports turned into the map's own names;
// - every other file (the workers' scripts, the cores and their WebAssembly,
//   the worklet) is kept in the page as base64, and a small script run
//   before everything else answers the page's fetch() of them and makes its
//   workers: each worker starts from a blob URL as a little loader, is sent
//   the files as its first message, and runs its own script with
//   importScripts() and fetch() answered from them. (A worker cannot read
//   the page's blob URLs, but can read its own.)
import fs from 'node:fs';
import path from 'node:path';

const [siteDir, outFile] = process.argv.slice(2);
if (!siteDir || !outFile) {
  console.error('usage: node web/tools/single-file.mjs SITE_DIR OUT_FILE');
  process.exit(2);
}
const read = (name) => fs.readFileSync(path.join(siteDir, name));
const fail = (message) => {
  console.error(`web/tools/single-file: ${message}`);
  process.exit(1);
};

let html = read('index.html').toString('utf8');

// The page's modules: the entry and everything it imports, by "./x.js".
const entryMatch = /<script type="module" src="([^"]+)"><\/script>/.exec(html);
if (!entryMatch) fail('index.html names no module script');
const entry = entryMatch[1];
const importPattern = /(\bfrom\s*|\bimport\s*\(?\s*)(['"])\.\/([\w.-]+\.js)\2/g;
const modules = new Map();  // name -> source, its imports renamed
const pending = [entry];
while (pending.length > 0) {
  const name = pending.pop();
  if (modules.has(name)) continue;
  const source = read(name).toString('utf8').replace(importPattern, (_, lead, quote, imported) => {
    pending.push(imported);
    return `${lead}${quote}umx/${imported}${quote}`;
  });
  modules.set(name, source);
}

// Everything else a page or a worker may ask for by name.
const sheets = [...html.matchAll(/<link rel="stylesheet" href="([^"]+)">/g)].map((m) => m[1]);
if (sheets.length === 0) fail('index.html links no style sheet');
const leftOut = new Set(['index.html', 'sw.js', 'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png',
  ...sheets]);
const types = { '.js': 'text/javascript', '.wasm': 'application/wasm' };
const files = {};
for (const name of fs.readdirSync(siteDir).sort()) {
  if (leftOut.has(name) || modules.has(name)) continue;
  const type = types[path.extname(name)];
  if (!type) fail(`${name}: no type is known for it`);
  files[name] = [type, read(name).toString('base64')];
}
for (const needed of ['umx-core.wasm', 'umx-render.wasm', 'core-worker.js', 'worklet.js']) {
  if (!(needed in files)) fail(`${needed} is not in ${siteDir}`);
}

// Runs in each worker before its own script: waits for the files, then
// runs the script the page asked for with them at hand. Messages the page
// sends meanwhile queue behind the first, as messages do, and reach the
// script's own handlers once it has run.
function workerLoader() {
  const begin = (event) => {
    self.removeEventListener('message', begin);
    event.stopImmediatePropagation();
    const { files, main } = event.data;
    const urls = new Map();
    const nameOf = (url) => String(url).split(/[?#]/)[0].split('/').pop();
    const known = (url) => Object.prototype.hasOwnProperty.call(files, nameOf(url));
    const urlOf = (url) => {
      const name = nameOf(url);
      if (!urls.has(name)) urls.set(name, URL.createObjectURL(new Blob([files[name].bytes], { type: files[name].type })));
      return urls.get(name);
    };
    const importOwn = self.importScripts.bind(self);
    self.importScripts = (...scripts) => importOwn(...scripts.map((s) => (known(s) ? urlOf(s) : s)));
    const fetchOwn = self.fetch.bind(self);
    self.fetch = (input, init) => {
      const url = typeof input === 'string' ? input : input.url;
      if (!known(url)) return fetchOwn(input, init);
      const { bytes, type } = files[nameOf(url)];
      return Promise.resolve(new Response(bytes, { headers: { 'Content-Type': type } }));
    };
    self.importScripts(main);
  };
  self.addEventListener('message', begin);
}

// Runs in the page before its modules.
function pageLoader(files, loaderSource) {
  const decoded = new Map();
  const has = (name) => Object.prototype.hasOwnProperty.call(files, name);
  const bytesOf = (name) => {
    if (!decoded.has(name)) {
      const text = atob(files[name][1]);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
      decoded.set(name, bytes);
    }
    return decoded.get(name);
  };
  // Only the page's own names, as a relative URL names them.
  const ownName = (url) => {
    const s = String(url);
    return /^[\w.-]+$/.test(s) && has(s) ? s : null;
  };
  const loaderUrl = URL.createObjectURL(new Blob([loaderSource], { type: 'text/javascript' }));
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url, options) {
      const main = ownName(url);
      super(main ? loaderUrl : url, options);
      if (!main) return;
      const sent = {};
      for (const name of Object.keys(files)) sent[name] = { type: files[name][0], bytes: bytesOf(name) };
      this.postMessage({ files: sent, main });
    }
  };
  const pageFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const name = ownName(typeof input === 'string' ? input : input.url);
    if (!name) return pageFetch(input, init);
    return Promise.resolve(new Response(bytesOf(name), { headers: { 'Content-Type': files[name][0] } }));
  };
}

const dataUrl = (source) => `data:text/javascript;base64,${Buffer.from(source).toString('base64')}`;
const imports = {};
for (const [name, source] of modules) if (name !== entry) imports[`umx/${name}`] = dataUrl(source);

// "</script" can end an inline script wherever it stands, even in a string.
const inline = (source) => source.replace(/<\/(script)/gi, '<\\/$1');
const loaderSource = `(${workerLoader.toString()})();`;
const head = [
  `<script>(${pageLoader.toString()})(${JSON.stringify(files)}, ${JSON.stringify(loaderSource)});</script>`,
  `<script type="importmap">${inline(JSON.stringify({ imports }))}</script>`,
  // The zip library, which the served page loads as a classic script when
  // it first makes a zip: here there is no file beside the page to load.
  `<script>${inline(read('fflate.js').toString('utf8'))}</script>`,
  ...sheets.map((name) => `<style>${read(name).toString('utf8').replace(/<\/(style)/gi, '<\\/$1')}</style>`),
  `<script type="module">${inline(modules.get(entry))}</script>`,
].join('\n  ');

const replaced = (pattern, by, what) => {
  if (!pattern.test(html)) fail(`index.html: ${what} is not where it was`);
  html = html.replace(pattern, by);
};
replaced(/\s*<link rel="manifest"[^>]*>/, '', 'the manifest link');
replaced(/(\s*<link rel="stylesheet" href="[^"]+">)+/, '', 'the style sheet links');
replaced(/<script type="module" src="[^"]+"><\/script>/, () => head, 'the module script');
html = html.replaceAll('src="icon.svg"', `src="data:image/svg+xml;base64,${read('icon.svg').toString('base64')}"`);

fs.mkdirSync(path.dirname(path.resolve(outFile)), { recursive: true });
fs.writeFileSync(`${outFile}.partial`, html);
fs.renameSync(`${outFile}.partial`, outFile);
