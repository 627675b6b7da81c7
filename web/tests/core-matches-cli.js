// The page's module, driven exactly as its worker drives it, gives the bytes the Linux
// zandrel-cli writes for every input and seed of the table, and fails where the CLI fails,
// with the same message.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const test = require('node:test');
const api = require('../core-api.js');
const { env, bmpSuite, pngSuite, cliScramble, makeBmp, pattern } = require('./support.js');

const createZandrelCore = require(env('ZANDREL_CORE_JS'));
const corePromise = createZandrelCore();

const formats = { bmp: 0, png: 1 };

// Built in code: the shapes that matter that the suite has too few of.
const built = [
  ['1x1 24-bit', makeBmp(pattern(1, 1))],
  ['1x1 32-bit', makeBmp(pattern(1, 1, 4), { bits: 32 })],
  ['odd widths 1..9 x 3, 24-bit', null],
  ['top-down 17x5 24-bit', makeBmp(pattern(17, 5), { topDown: true })],
  ['top-down 31x7 32-bit, fourth byte set', makeBmp(pattern(31, 7, 4), { bits: 32, topDown: true })],
  ['bottom-up 33x4 32-bit', makeBmp(pattern(33, 4, 4), { bits: 32 })],
  ['0-byte file', Buffer.alloc(0)],
  ['only a signature', Buffer.from('BM')],
].flatMap(([name, bytes]) => bytes !== null ? [[name, bytes]]
  : [1, 2, 3, 5, 7, 9].map((w) => [`width ${w} x 3, 24-bit`, makeBmp(pattern(w, 3))]));

const inputs = [
  ...built.map(([name, bytes]) => ({ name, kind: 'bmp', bytes })),
  ...bmpSuite().map(([name, file]) => ({ name: `bmpsuite ${name}`, kind: 'bmp', bytes: fs.readFileSync(file) })),
  ...pngSuite().map(([name, file]) => ({ name: `libpng ${name}`, kind: 'png', bytes: fs.readFileSync(file) })),
];

// Every input into both formats with the built-in seed; the good ones also into their own
// format with the seed's edges and a plain number.
const seeds = [0x5a616e64, 0, 0xffffffff, 12345];

// The page's road for one file: opened, pressed once, saved in `format`.
function pageScramble(core, bytes, seed, format) {
  const opened = api.open(core, bytes);
  if (!opened.ok) return opened;
  const pressed = api.press(core, seed, format);
  if (!pressed.ok) return pressed;
  return api.saved(core, format);
}

function check(core, input, seed, format) {
  const expected = cliScramble(input, seed, format);
  const got = pageScramble(core, input.bytes, seed, format);
  if (expected.error !== undefined) {
    assert.equal(got.ok, false, `zandrel-cli refused it (${expected.error}) but the page made ${got.bytes?.length} bytes`);
    assert.ok(expected.error.includes(got.message), `page: "${got.message}", zandrel-cli: "${expected.error}"`);
    return false;
  }
  assert.equal(got.ok, true, `the page refused it: ${got.message}`);
  assert.equal(got.format, format);
  assert.equal(got.bytes.length, expected.bytes.length, 'length');
  assert.ok(Buffer.from(got.bytes).equals(expected.bytes), 'bytes differ from zandrel-cli\'s');
  return true;
}

for (const input of inputs) {
  test(input.name, async () => {
    const core = await corePromise;
    const own = formats[input.kind];
    const other = own === formats.png ? formats.bmp : formats.png;
    if (!check(core, input, seeds[0], own)) return;
    check(core, input, seeds[0], other);
    for (const seed of seeds.slice(1)) check(core, input, seed, own);
  });
}

test('a picture hidden as PNG by the page restores from that PNG into a BMP', async () => {
  const core = await corePromise;
  const first = makeBmp(pattern(6, 5));
  const firstShown = api.open(core, first).shown.rgba;
  assert.equal(api.press(core, 99, formats.png).ok, true);
  const hidden = api.saved(core, formats.png);
  assert.equal(hidden.format, formats.png);
  assert.equal(api.open(core, hidden.bytes).ok, true);
  assert.equal(api.press(core, 99, formats.bmp).ok, true);
  const restored = api.saved(core, formats.bmp);
  // Not the first file (that was 24-bit; a BMP is saved at 32), but its pixels.
  assert.deepEqual([...api.open(core, restored.bytes).shown.rgba], [...firstShown]);
});

test('pressed twice, the picture comes back: the second save is the first file', async () => {
  const core = await corePromise;
  const first = makeBmp(pattern(13, 11, 4), { bits: 32 });
  assert.equal(api.open(core, first).ok, true);
  assert.equal(api.press(core, 777, formats.bmp).ok, true);
  const once = api.saved(core, formats.bmp);
  assert.equal(api.press(core, 777, formats.bmp).ok, true);
  const twice = api.saved(core, formats.bmp);
  assert.ok(!Buffer.from(once.bytes).equals(first));
  assert.ok(Buffer.from(twice.bytes).equals(first));
});

test('a file that cannot be opened leaves nothing to press or save', async () => {
  const core = await corePromise;
  assert.equal(api.open(core, makeBmp(pattern(3, 3))).ok, true);
  assert.equal(api.press(core, 1, formats.bmp).ok, true);
  const broken = api.open(core, Buffer.from('BM broken'));
  assert.equal(broken.ok, false);
  assert.equal(api.press(core, 1, formats.bmp).ok, false);
  assert.equal(api.saved(core, formats.bmp).ok, false);
});

test('seeds are read as ZANDREL_KEY_SEED is, malformed ones refused', async () => {
  const core = await corePromise;
  const table = [
    ['0', 0], ['4294967295', 0xffffffff], ['0x5A616E64', 0x5a616e64], ['0Xff', 255], ['0x0', 0],
    ['4294967296', null], ['0x100000000', null], ['-1', null], ['+1', null], [' 1', null], ['1 ', null],
    ['', null], ['0x', null], ['12a', null], ['0xg', null], ['１', null],
  ];
  for (const [text, seed] of table) assert.equal(api.parseSeed(core, text), seed, `"${text}"`);
  assert.equal(api.defaultSeed(core), 0x5a616e64);
});

test('a picture is shown as opaque top-down RGBA of its size', async () => {
  const core = await corePromise;
  const rows = pattern(3, 2, 4);
  const shown = api.open(core, makeBmp(rows, { bits: 32 }));
  assert.equal(shown.ok, true);
  assert.deepEqual([shown.width, shown.height, shown.shown.width, shown.shown.height, shown.shown.step], [3, 2, 3, 2, 1]);
  const expected = rows.flatMap((row) => row.flatMap(([b, g, r]) => [r, g, b, 255]));
  assert.deepEqual([...shown.shown.rgba], expected);
});

test('a big picture is shown reduced when fitted, and whole at 1:1 up to one canvas', async () => {
  const core = await corePromise;
  // 4097 x 4097: just past 4096 x 4096 pixels, the most one canvas gets; fitted, the canvas
  // gets no more than 2048 x 2048.
  const width = 4097, height = 4097;
  const stride = Math.ceil((width * 24) / 32) * 4;
  const big = Buffer.alloc(54 + stride * height);
  makeBmp([[[0, 0, 0]]]).copy(big, 0, 0, 54);
  big.writeInt32LE(width, 18);
  big.writeInt32LE(-height, 22);
  big.writeUInt32LE(big.length, 2);
  big.writeUInt32LE(stride * height, 34);
  // Column x of every row has red x & 0xff, row y green y & 0xff.
  for (let y = 0; y < height; ++y) for (let x = 0; x < width; ++x) {
    big[54 + y * stride + x * 3 + 1] = y & 0xff;
    big[54 + y * stride + x * 3 + 2] = x & 0xff;
  }
  const sizes = (r) => [r.width, r.height, r.shown.width, r.shown.height, r.shown.step];
  const fitted = api.open(core, big);
  assert.equal(fitted.ok, true, fitted.message);
  assert.deepEqual(sizes(fitted), [4097, 4097, 1366, 1366, 3]);
  const actual = api.show(core, true);
  assert.deepEqual(sizes(actual), [4097, 4097, 2049, 2049, 2]);
  const at = (r, x, y) => [...r.shown.rgba.subarray((y * r.shown.width + x) * 4, (y * r.shown.width + x) * 4 + 4)];
  assert.deepEqual(at(actual, 0, 0), [0, 0, 0, 255]);
  assert.deepEqual(at(actual, 1, 3), [2, 6, 0, 255]);
  assert.deepEqual(at(actual, 2048, 2048), [4096 & 0xff, 4096 & 0xff, 0, 255]);
  assert.deepEqual(at(fitted, 1, 3), [3, 9, 0, 255]);
  assert.deepEqual(sizes(api.show(core, false)), sizes(fitted));
});
