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

// A file's bytes opened: its picture to show, or why not. The bytes go straight into the
// module's room for them: one copy, not two.
function open(core, bytes) {
  const room = core._zandrelIncoming(bytes.length);
  if (bytes.length > 0) {
    if (room === 0) return { ok: false, message: 'メモリが足りません' };
    core.HEAPU8.set(bytes, room);
  }
  return core._zandrelOpen() ? failure(core) : display(core);
}

// The current picture again for the canvas: fitted (the default) or at 1:1.
function show(core, actual) {
  return core._zandrelShow(actual ? 1 : 0) ? failure(core) : display(core);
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

// The same as a Blob of the given type, copied by the browser straight out of the module's
// memory (no buffer of our own in between); for the page, which hands it on as it is.
function savedBlob(core, format, types) {
  if (core._zandrelSaved(format)) return failure(core);
  const pointer = core._zandrelFileData();
  const kind = core._zandrelFileFormat();
  return { ok: true, blob: new Blob([core.HEAPU8.subarray(pointer, pointer + core._zandrelFileSize())], { type: types[kind] }), format: kind };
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

const ZandrelApi = { open, show, press, prepare, saved, savedBlob, parseSeed, defaultSeed: (core) => core._zandrelDefaultSeed() >>> 0 };
if (typeof module !== 'undefined') module.exports = ZandrelApi;
