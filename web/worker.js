// The page's worker: it holds the core (the WebAssembly module, compiled into this same
// script) and does every job off the page's thread, so a big picture never freezes the page.
// Messages in: {id, op, ...} (op: decode, scramble, parseSeed, defaultSeed); out: {id, ok,
// ...} when done, {id, progress} on the way.
'use strict';

const coreReady = createZandrelCore({
  onJobProgress: (fraction) => { if (current !== null) postMessage({ id: current, progress: fraction }); },
});
let current = null;

onmessage = async (event) => {
  const { id, op } = event.data;
  const core = await coreReady;
  current = id;
  let reply;
  try {
    if (op === 'decode') reply = ZandrelApi.decode(core, event.data.bytes);
    else if (op === 'scramble') reply = ZandrelApi.scramble(core, event.data.bytes, event.data.seed, event.data.format);
    else if (op === 'parseSeed') reply = { ok: true, seed: ZandrelApi.parseSeed(core, event.data.text) };
    else if (op === 'defaultSeed') reply = { ok: true, seed: ZandrelApi.defaultSeed(core) };
    else reply = { ok: false, message: 'unknown operation ' + op };
  } catch (error) {
    // An abort of the module (out of memory in a growth it could not make) lands here.
    reply = { ok: false, message: String(error && error.message || error) };
  }
  current = null;
  const transfer = [];
  if (reply.bytes) transfer.push(reply.bytes.buffer);
  if (reply.shown) transfer.push(reply.shown.rgba.buffer);
  postMessage({ id, ...reply }, transfer);
};

