// What the user hands the page, as {path, file}: path is the name the user
// knows the file by, relative to what was opened (Music/Foo.umx for a
// folder's file). The File objects are only handles: nothing is read here.

// A game's folder holds thousands of files: only its packages and its maps
// (Unreal's and Unreal Tournament's .unr, Deus Ex's .dx) are opened.
const isOpened = (name) => /\.(umx|unr|dx)$/i.test(name);

// Files chosen one by one are taken whatever their name (the core says what
// they are); a folder's files only where they are packages or maps.
export function fromFileInput(list) {
  return [...list].map((file) => ({ path: file.name, file }));
}

export function fromFolderInput(list) {
  return [...list]
    .filter((file) => isOpened(file.name))
    .map((file) => ({ path: file.webkitRelativePath || file.name, file }));
}

function readAll(reader) {
  return new Promise((resolve, reject) => {
    const all = [];
    // readEntries hands a folder over in batches until an empty one.
    const next = () => reader.readEntries((batch) => {
      if (batch.length === 0) resolve(all);
      else { all.push(...batch); next(); }
    }, reject);
    next();
  });
}

const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));

async function walk(entry, inFolder, out, failures) {
  try {
    if (entry.isFile) {
      if (!inFolder || isOpened(entry.name)) {
        out.push({ path: entry.fullPath.replace(/^\/+/, ''), file: await fileOf(entry) });
      }
    } else if (entry.isDirectory) {
      for (const child of await readAll(entry.createReader())) await walk(child, true, out, failures);
    }
  } catch (error) {
    failures.push(`${entry.fullPath.replace(/^\/+/, '')}: ${error && error.message || error}`);
  }
}

// Entries must be taken from the drop event before it returns; the walk
// through folders comes after.
export function entriesOfDrop(dataTransfer) {
  const items = [...(dataTransfer.items || [])].filter((item) => item.kind === 'file');
  const entries = [];
  const plain = [];
  for (const item of items) {
    const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
    // A browser without entries, or a file from a page rather than a disk,
    // still gives the file itself.
    const file = entry ? null : item.getAsFile();
    if (entry) entries.push(entry);
    else if (file) plain.push({ path: file.name, file });
  }
  if (items.length === 0) plain.push(...fromFileInput(dataTransfer.files || []));
  return async () => {
    const out = [...plain];
    const failures = [];
    for (const entry of entries) await walk(entry, false, out, failures);
    return { entries: out, failures };
  };
}

