// What tests/web/run hands every group: where the page is served, the
// umxtool it is held against, and the folders of fixtures it made.
import path from 'node:path';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the groups through tests/web/run BUILD_DIR SITE_DIR`);
  return value;
}

export const siteUrl = required('UMX_WEB_URL');
export const siteDir = required('UMX_WEB_SITE');
// The page in one file, beside the site's folder as ./dev web --build makes it.
export const singleFile = path.join(path.dirname(siteDir), 'umx.html');
export const tool = required('UMX_WEB_TOOL');
// The packages, opened by their bare names as a person picks them.
export const packages = required('UMX_WEB_PACKAGES');
// The modules the packages were made of, for Pack.
export const modules = required('UMX_WEB_MODULES');
// A folder of this run's own for downloads and umxtool's files.
export const scratch = required('UMX_WEB_SCRATCH');

export const packagePath = (name) => path.join(packages, name);
export const modulePath = (name) => path.join(modules, name);
// A game's folder (Game/Music/*.umx) for Rip album, and umxtool rip's.
export const ripRoot = required('UMX_WEB_RIP');
// A game's folder (UT/Maps/*.unr and *.DX beside UT/Music/*.umx) for the maps.
export const gameRoot = required('UMX_WEB_GAME');
