// The core's operations over a loaded module instance, shared by the page's worker and the
// Node tests, so that both drive the module the same way.
'use strict';

// Copies `bytes` into the module's memory for the length of `work`.
function withInput(core, bytes, work) {
  const pointer = core._malloc(Math.max(1, bytes.length));
  if (pointer === 0) throw new Error('メモリが不足しています');
  try {
    core.HEAPU8.set(bytes, pointer);
    return work(pointer, bytes.length);
  } finally {
    core._free(pointer);
  }
}

// The last outcome's bytes, copied out of the module's memory (which may grow and move).
function resultBytes(core) {
  const pointer = core._zandrelResultData();
  return core.HEAPU8.slice(pointer, pointer + core._zandrelResultSize());
}

// Pictures larger than this many pixels are shown reduced: some phone browsers refuse a
// bigger canvas, and showing needs no more.
const displayPixelLimit = 4096 * 4096;

function reduceForDisplay(rgba, width, height) {
  const step = Math.ceil(Math.sqrt((width * height) / displayPixelLimit));
  if (step <= 1) return { rgba, width, height, step: 1 };
  const w = Math.ceil(width / step), h = Math.ceil(height / step);
  const from = new Uint32Array(rgba.buffer, rgba.byteOffset, width * height);
  const to = new Uint32Array(w * h);
  for (let y = 0; y < h; ++y) {
    const row = y * step * width;
    for (let x = 0; x < w; ++x) to[y * w + x] = from[row + x * step];
  }
  return { rgba: new Uint8Array(to.buffer), width: w, height: h, step };
}

function decode(core, bytes) {
  const failed = withInput(core, bytes, (p, n) => core._zandrelDecode(p, n));
  if (failed) return { ok: false, message: core.UTF8ToString(core._zandrelMessage()) };
  const width = core._zandrelResultWidth(), height = core._zandrelResultHeight();
  const shown = reduceForDisplay(resultBytes(core), width, height);
  core._zandrelRelease();
  return { ok: true, width, height, shown };
}

function scramble(core, bytes, seed, format) {
  const failed = withInput(core, bytes, (p, n) => core._zandrelScramble(p, n, seed >>> 0, format));
  if (failed) return { ok: false, message: core.UTF8ToString(core._zandrelMessage()) };
  const result = { ok: true, bytes: resultBytes(core), format: core._zandrelResultFormat() };
  core._zandrelRelease();
  return result;
}

// null when malformed.
function parseSeed(core, text) {
  const encoded = new TextEncoder().encode(text + '\0');
  return withInput(core, encoded, (p) => {
    const out = core._malloc(4);
    try {
      return core._zandrelParseSeed(p, out) ? core.HEAPU32[out >> 2] : null;
    } finally {
      core._free(out);
    }
  });
}

const ZandrelApi = { decode, scramble, parseSeed, defaultSeed: (core) => core._zandrelDefaultSeed() >>> 0 };
if (typeof module !== 'undefined') module.exports = ZandrelApi;
