// The page's module, driven exactly as its worker drives it, gives the bytes the Linux
// zandrel-cli writes for every input and seed of the table, and fails where the CLI fails,
// with the same message.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const test = require('node:test');
const api = require('../core-api.js');
const { env, bmpSuite, cliScramble, makeBmp, pattern } = require('./support.js');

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
];

// Every input with the built-in seed; the good ones with the seed's edges and a plain number.
const seeds = [0x5a616e64, 0, 0xffffffff, 12345];

function check(core, input, seed, format) {
  const expected = cliScramble(input, seed, format);
  const got = api.scramble(core, input.bytes, seed, format);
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
    if (!check(core, input, seeds[0], formats.bmp)) return;
    for (const seed of seeds.slice(1)) check(core, input, seed, formats.bmp);
  });
}

test('a scrambled file restored by the page is the first file again', async () => {
  const core = await corePromise;
  const first = makeBmp(pattern(13, 11, 4), { bits: 32 });
  const once = api.scramble(core, first, 777, formats.bmp);
  const twice = api.scramble(core, once.bytes, 777, formats.bmp);
  assert.ok(!Buffer.from(once.bytes).equals(first));
  assert.ok(Buffer.from(twice.bytes).equals(first));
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

test('decoding for display gives opaque top-down RGBA of the picture\'s size', async () => {
  const core = await corePromise;
  const rows = pattern(3, 2, 4);
  const shown = api.decode(core, makeBmp(rows, { bits: 32 }));
  assert.equal(shown.ok, true);
  assert.deepEqual([shown.width, shown.height], [3, 2]);
  const expected = rows.flatMap((row) => row.flatMap(([b, g, r]) => [r, g, b, 255]));
  assert.deepEqual([...shown.shown.rgba], expected);
  assert.equal(api.decode(core, Buffer.from('not a picture')).ok, false);
});
