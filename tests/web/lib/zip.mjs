// The members of a zip file, read by its central directory: stored or
// deflated, which is all a page's zip writer is expected to use.
import zlib from 'node:zlib';

export function members(zip) {
  let end = zip.length - 22;
  while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) --end;
  if (end < 0) throw new Error('not a zip file: no end of central directory');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const out = [];
  for (let i = 0; i < count; ++i) {
    if (zip.readUInt32LE(at) !== 0x02014b50) throw new Error(`zip: central directory entry ${i} is broken`);
    const method = zip.readUInt16LE(at + 10);
    const packed = zip.readUInt32LE(at + 20), size = zip.readUInt32LE(at + 24);
    const nameLength = zip.readUInt16LE(at + 28), extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32), local = zip.readUInt32LE(at + 42);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const dataAt = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    const data = zip.subarray(dataAt, dataAt + packed);
    let bytes;
    if (method === 0) bytes = Buffer.from(data);
    else if (method === 8) bytes = zlib.inflateRawSync(data);
    else throw new Error(`zip: ${name} is packed by method ${method}`);
    if (bytes.length !== size) throw new Error(`zip: ${name} holds ${bytes.length} bytes, its entry says ${size}`);
    if (zlib.crc32 && zlib.crc32(bytes) !== zip.readUInt32LE(at + 16)) throw new Error(`zip: ${name} fails its CRC`);
    out.push({ name, bytes });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return out;
}
