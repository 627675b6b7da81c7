// What the page's tests share: the inputs no one here wrote, the Linux zandrel-cli's answer
// for an input, and small BMPs built in code for the shapes the suites leave out.
'use strict';
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zandrel-web-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// Files of a folder with one of `extensions`, sorted, as [name, path].
function filesIn(folder, extensions) {
  if (!fs.existsSync(folder)) throw new Error(`no test pictures in ${folder}`);
  return fs.readdirSync(folder)
    .filter((name) => extensions.some((ext) => name.toLowerCase().endsWith(ext)))
    .sort()
    .map((name) => [name, path.join(folder, name)]);
}

// The public BMP suite's good, questionable and bad files.
function bmpSuite() {
  const root = env('ZANDREL_BMPSUITE');
  return ['g', 'q', 'b'].flatMap((part) => filesIn(path.join(root, part), ['.bmp'])
    .map(([name, file]) => [`${part}/${name}`, file]));
}

// libpng's PngSuite and test pictures, from Debian's source package (scripts/fetch-corpora).
function pngSuite() {
  const root = env('ZANDREL_PNGSUITE');
  return ['pngsuite', 'testpngs'].flatMap((part) => filesIn(path.join(root, part), ['.png'])
    .map(([name, file]) => [`${part}/${name}`, file]));
}

// What `zandrel-cli scramble --seed SEED INPUT OUTPUT` makes of `input` (written under a
// name of the input's kind, so the CLI reads it as that kind): {bytes} or {error}.
let serial = 0;
function cliScramble(input, seed, format) {
  const ext = format === 1 ? 'png' : 'bmp';
  const inExt = input.kind === 'png' ? 'png' : 'bmp';
  const inFile = path.join(scratch, `in-${++serial}.${inExt}`);
  const outFile = path.join(scratch, `out-${serial}.${ext}`);
  fs.writeFileSync(inFile, input.bytes);
  const run = spawnSync(env('ZANDREL_CLI'), ['scramble', '--seed', String(seed), inFile, outFile], { encoding: 'utf8' });
  try {
    if (run.status === 0) return { bytes: fs.readFileSync(outFile) };
    if (run.status === 1) return { error: run.stderr.trim() };
    throw new Error(`zandrel-cli exited ${run.status}: ${run.stderr}`);
  } finally {
    fs.rmSync(inFile, { force: true });
    fs.rmSync(outFile, { force: true });
  }
}

// A BMP with a 40-byte header: `rows` top to bottom, each an array of [b, g, r] or
// [b, g, r, x] pixels; `topDown` stores them top-down (negative height).
function makeBmp(rows, { bits = 24, topDown = false } = {}) {
  const width = rows[0].length, height = rows.length;
  const stride = Math.ceil((width * bits) / 32) * 4;
  const size = 54 + stride * height;
  const bytes = Buffer.alloc(size);
  bytes.write('BM', 0, 'latin1');
  bytes.writeUInt32LE(size, 2);
  bytes.writeUInt32LE(54, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(width, 18);
  bytes.writeInt32LE(topDown ? -height : height, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(bits, 28);
  bytes.writeUInt32LE(stride * height, 34);
  rows.forEach((row, y) => {
    const stored = topDown ? y : height - 1 - y;
    row.forEach((pixel, x) => {
      for (let c = 0; c < bits / 8; ++c) bytes[54 + stored * stride + x * (bits / 8) + c] = pixel[c] ?? 0;
    });
  });
  return bytes;
}

// Colours that change in every pixel and channel, so a key in the wrong place shows.
function pattern(width, height, channels = 3) {
  return Array.from({ length: height }, (_, y) => Array.from({ length: width }, (_, x) =>
    Array.from({ length: channels }, (_, c) => (x * 37 + y * 91 + c * 53 + x * y) & 0xff)));
}

module.exports = { env, scratch, filesIn, bmpSuite, pngSuite, cliScramble, makeBmp, pattern, execFileSync };
