// Draws the benchmarks' input: a picture with smooth areas and fine detail (so that a PNG of
// it is neither trivial nor noise), as a 24-bit BMP or an 8-bit RGB PNG by the name's
// extension. The same picture every time. usage: node draw-picture.js WIDTH HEIGHT FILE
'use strict';
const fs = require('node:fs');
const zlib = require('node:zlib');

const [width, height, file] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4]];

function colour(x, y) {
  const r = (x * 255 / width) | 0;
  const g = (y * 255 / height) | 0;
  const ring = Math.hypot(x - width / 2, y - height / 2);
  const b = (128 + 127 * Math.sin(ring / 9)) & 0xff;
  return [r ^ ((x >> 5) & 7), g, (b + ((x * y) & 3)) & 0xff];
}

function bmp() {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const out = Buffer.alloc(54 + stride * height);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  out.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; ++y) {
    let at = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x, at += 3) {
      const [r, g, b] = colour(x, y);
      out[at] = b; out[at + 1] = g; out[at + 2] = r;
    }
  }
  return out;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

function png() {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    let at = y * (width * 3 + 1) + 1; // filter byte 0: none
    for (let x = 0; x < width; ++x, at += 3) {
      const [r, g, b] = colour(x, y);
      rows[at] = r; rows[at + 1] = g; rows[at + 2] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

fs.writeFileSync(file, file.toLowerCase().endsWith('.png') ? png() : bmp());
