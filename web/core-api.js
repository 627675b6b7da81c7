// The module's session driven from JavaScript, shared by the page's worker and the Node
// tests, so that both drive the module the same way. Every call returns {ok: true, ...} or
// {ok: false, message} with the core's own text.
'use strict';

// Copies `bytes` into the module's memory for the length of `work`.
function withBytes(core, bytes, work) {
  const pointer = core._malloc(Math.max(1, bytes.length));
  if (pointer === 0) return { ok: false, message: 'メモリが足りません' };
  try {
    core.HEAPU8.set(bytes, pointer);
    return work(pointer, bytes.length);
  } finally {
    core._free(pointer);
  }
}

const failure = (core) => ({ ok: false, message: core.UTF8ToString(core._zandrelMessage()) });

// What the canvas shows: a copy out of the module's memory, which may grow and move.
function display(core) {
  const width = core._zandrelDisplayWidth(), height = core._zandrelDisplayHeight();
  const pointer = core._zandrelDisplayData();
  return {
    ok: true,
    width: core._zandrelPictureWidth(),
    height: core._zandrelPictureHeight(),
    shown: { rgba: core.HEAPU8.slice(pointer, pointer + width * height * 4), width, height, step: core._zandrelDisplayStep() },
  };
}

// A file's bytes opened: its picture to show, or why not.
function open(core, bytes) {
  return withBytes(core, bytes, (p, n) => (core._zandrelOpen(p, n) ? failure(core) : display(core)));
}

// The current picture scrambled (or restored) with `seed` into a file of `format` (0 BMP,
// 1 PNG); its picture to show.
function press(core, seed, format) {
  if (core._zandrelPress(seed >>> 0, format)) return failure(core);
  return { ...display(core), notes: core.UTF8ToString(core._zandrelNotes()).split('\n').filter(Boolean) };
}

// The last press's file in `format`, made ready without being copied out.
function prepare(core, format) {
  return core._zandrelSaved(format) ? failure(core) : { ok: true };
}

// The last press's file in `format`: {bytes, format}.
function saved(core, format) {
  if (core._zandrelSaved(format)) return failure(core);
  const pointer = core._zandrelFileData();
  return { ok: true, bytes: core.HEAPU8.slice(pointer, pointer + core._zandrelFileSize()), format: core._zandrelFileFormat() };
}

// The seed as ZANDREL_KEY_SEED takes it; null when malformed.
function parseSeed(core, text) {
  const encoded = new TextEncoder().encode(text + '\0');
  const out = core._malloc(4);
  try {
    return withBytes(core, encoded, (p) => (core._zandrelParseSeed(p, out) ? core.HEAPU32[out >> 2] : null));
  } finally {
    core._free(out);
  }
}

const ZandrelApi = { open, press, prepare, saved, parseSeed, defaultSeed: (core) => core._zandrelDefaultSeed() >>> 0 };
if (typeof module !== 'undefined') module.exports = ZandrelApi;
