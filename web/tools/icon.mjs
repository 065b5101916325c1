// The page's icon, drawn from one description into icon.svg and the PNGs an
// installed page needs (192 and 512 pixels, filling the square, the notes
// inside the middle 80% that any mask keeps).
//   node web/tools/icon.mjs OUTDIR
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const top = [0x1c, 0x8f, 0x9a];     // gradient, top left to bottom right
const bottom = [0x10, 0x33, 0x3c];
const ink = [0xff, 0xff, 0xff];

// Two beamed eighth notes, in a square of side 1.
const heads = [{ x: 0.36, y: 0.69 }, { x: 0.66, y: 0.61 }].map((h) => ({ ...h, rx: 0.105, ry: 0.077, turn: -22 }));
const stems = [{ x: 0.428, y: 0.325, w: 0.036, h: 0.365 }, { x: 0.728, y: 0.245, w: 0.036, h: 0.365 }];
const beam = [[0.428, 0.31], [0.764, 0.23], [0.764, 0.325], [0.428, 0.405]];

for (const h of heads) {
  h.cos = Math.cos((h.turn * Math.PI) / 180);
  h.sin = Math.sin((h.turn * Math.PI) / 180);
}

function inEllipse(px, py, { x, y, rx, ry, cos, sin }) {
  const dx = px - x;
  const dy = py - y;
  const u = dx * cos + dy * sin;
  const v = -dx * sin + dy * cos;
  return (u / rx) ** 2 + (v / ry) ** 2 <= 1;
}

function inPolygon(px, py, points) {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if ((yi > py) !== (yj > py) && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

const inked = (x, y) => heads.some((h) => inEllipse(x, y, h)) ||
  stems.some((s) => x >= s.x && x <= s.x + s.w && y >= s.y && y <= s.y + s.h) ||
  inPolygon(x, y, beam);

function svg() {
  const hex = (c) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
  const n = (v) => +(v * 100).toFixed(2);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="${hex(top)}"/><stop offset="1" stop-color="${hex(bottom)}"/>
  </linearGradient></defs>
  <rect width="100" height="100" rx="22" fill="url(#g)"/>
  <g fill="${hex(ink)}">
${heads.map((h) => `    <ellipse cx="${n(h.x)}" cy="${n(h.y)}" rx="${n(h.rx)}" ry="${n(h.ry)}" transform="rotate(${h.turn} ${n(h.x)} ${n(h.y)})"/>`).join('\n')}
${stems.map((s) => `    <rect x="${n(s.x)}" y="${n(s.y)}" width="${n(s.w)}" height="${n(s.h)}"/>`).join('\n')}
    <polygon points="${beam.map(([x, y]) => `${n(x)},${n(y)}`).join(' ')}"/>
  </g>
</svg>
`;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Four by four samples a pixel smooth the notes' edges.
function png(size) {
  const rows = Buffer.alloc(size * (1 + size * 3));
  const grid = 4;
  for (let y = 0; y < size; ++y) {
    const row = y * (1 + size * 3);
    for (let x = 0; x < size; ++x) {
      let cover = 0;
      for (let sy = 0; sy < grid; ++sy) {
        for (let sx = 0; sx < grid; ++sx) {
          if (inked((x + (sx + 0.5) / grid) / size, (y + (sy + 0.5) / grid) / size)) ++cover;
        }
      }
      const a = cover / (grid * grid);
      const t = (x + y) / (2 * size);
      for (let c = 0; c < 3; ++c) {
        const back = top[c] + (bottom[c] - top[c]) * t;
        rows[row + 1 + x * 3 + c] = Math.round(back + (ink[c] - back) * a);
      }
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;                      // bits per channel
  header[9] = 2;                      // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const out = process.argv[2];
if (!out) {
  console.error('usage: node web/tools/icon.mjs OUTDIR');
  process.exit(2);
}
writeFileSync(join(out, 'icon.svg'), svg());
for (const size of [192, 512]) writeFileSync(join(out, `icon-${size}.png`), png(size));
