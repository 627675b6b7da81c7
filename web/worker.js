// The page's worker: it holds the core (the WebAssembly module, compiled into this same
// script) and the picture being worked on, and does every job off the page's thread, so a
// big picture never freezes the page. Messages in: {id, op, ...}; out: {id, ok, ...} when
// done, {id, progress} on the way.
'use strict';

let current = null;
const coreReady = createZandrelCore({
  onJobProgress: (fraction) => { if (current !== null) postMessage({ id: current, progress: fraction }); },
});

function atZoom(core, message, reply) {
  if (!reply.ok || !message.actual || reply.shown.step === 1) return reply;
  return { ...ZandrelApi.show(core, true), notes: reply.notes };
}

const operations = {
  // At 1:1 the canvas gets the picture whole: the reply carries that one copy only.
  open: (core, m) => atZoom(core, m, ZandrelApi.open(core, new Uint8Array(m.bytes))),
  press: (core, m) => atZoom(core, m, ZandrelApi.press(core, m.seed, m.format)),
  prepare: (core, m) => ZandrelApi.prepare(core, m.format),
  show: (core, m) => ZandrelApi.show(core, m.actual),
  saved: (core, m) => ZandrelApi.savedBlob(core, m.format, ['image/bmp', 'image/png']),
  parseSeed: (core, m) => ({ ok: true, seed: ZandrelApi.parseSeed(core, m.text) }),
  defaultSeed: (core) => ({ ok: true, seed: ZandrelApi.defaultSeed(core) }),
};

onmessage = async (event) => {
  const { id, op } = event.data;
  const core = await coreReady;
  current = id;
  let reply;
  try {
    reply = operations[op](core, event.data);
  } catch (error) {
    // An abort of the module (a memory growth it could not make) lands here.
    reply = { ok: false, message: String((error && error.message) || error) };
  }
  current = null;
  const transfer = [];
  if (reply.bytes) transfer.push(reply.bytes.buffer);
  if (reply.shown) transfer.push(reply.shown.rgba.buffer);
  postMessage({ id, ...reply }, transfer);
};
