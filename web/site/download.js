// A file the core made, handed to the browser's downloads under the core's
// own name for it.

const TYPES = {
  wav: 'audio/wav',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  opus: 'audio/ogg',
  mp3: 'audio/mpeg',
  zip: 'application/zip',
};

export function download(name, bytes) {
  const extension = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  const blob = new Blob([bytes], { type: TYPES[extension] || 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own copy long before this; the page's memory
  // should not keep every render of a session.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
