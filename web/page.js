// The page: it reads the chosen file's bytes, hands every job to the worker (the core in
// WebAssembly) and shows what comes back. The canvas only shows: the bytes saved are the
// core's own, never pixels read back from it (a canvas premultiplies alpha and may manage
// colour, which would change them).
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const formats = { bmp: 0, png: 1 };
  const formatNames = ['bmp', 'png'];
  const types = ['image/bmp', 'image/png'];
  // A job shorter than this shows no progress bar: it would only flicker.
  const progressDelay = 300;

  const workerUrl = URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }));
  const worker = new Worker(workerUrl);
  let nextId = 1;
  const pending = new Map();
  worker.onmessage = (event) => {
    const job = pending.get(event.data.id);
    if (!job) return;
    if ('progress' in event.data) {
      job.onProgress(event.data.progress);
      return;
    }
    pending.delete(event.data.id);
    job.resolve(event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const job of pending.values()) job.resolve({ ok: false, message: String(event.message || 'エラー') });
    pending.clear();
  };

  let busy = 0;
  function call(message, transfer = []) {
    const id = nextId++;
    ++busy;
    updateControls();
    const bar = $('progress-bar');
    bar.removeAttribute('value');
    const shower = setTimeout(() => { $('progress').hidden = false; }, progressDelay);
    return new Promise((resolve) => {
      pending.set(id, { resolve, onProgress: (fraction) => { bar.value = fraction; } });
      worker.postMessage({ id, ...message }, transfer);
    }).finally(() => {
      clearTimeout(shower);
      if (--busy === 0) $('progress').hidden = true;
      updateControls();
    });
  }

  // The worker holds the picture; the page knows only whether there is one and whether it
  // has been pressed (a save needs a press).
  const state = { name: '', hasPicture: false, pressed: false, seedOk: true };

  function chosenFormat() {
    return formats[document.querySelector('input[name=format]:checked').value];
  }

  function updateControls() {
    // For whoever drives the page from outside (its tests): a job is under way.
    document.body.dataset.busy = String(busy > 0);
    $('scramble-button').disabled = busy > 0 || !state.hasPicture || !state.seedOk;
    $('save-button').disabled = busy > 0 || !state.pressed;
    $('share-button').disabled = busy > 0 || !state.pressed;
    $('save').hidden = !state.pressed;
  }

  function showMessage(text) {
    $('message').textContent = text;
    $('message').hidden = !text;
    if (text) $('note').hidden = true;
  }

  function show(reply) {
    const canvas = $('canvas');
    const shown = reply.shown;
    canvas.width = shown.width;
    canvas.height = shown.height;
    const pixels = new ImageData(new Uint8ClampedArray(shown.rgba.buffer), shown.width, shown.height);
    canvas.getContext('2d').putImageData(pixels, 0, 0);
    canvas.dataset.step = shown.step;
    $('view-size').textContent = `${reply.width} × ${reply.height}` + (shown.step > 1 ? '（縮小して表示）' : '');
    applyZoom();
    $('view').hidden = false;
  }

  function applyZoom() {
    const actual = $('zoom-button').getAttribute('aria-pressed') === 'true';
    const canvas = $('canvas');
    $('view-frame').className = actual ? 'actual' : 'fit';
    canvas.style.width = actual ? `${canvas.width * Number(canvas.dataset.step || 1)}px` : '';
    $('zoom-button').textContent = actual ? '画面に合わせる' : '等倍で見る';
  }

  // The canvas gets the picture reduced when fitted; at 1:1 the worker sends it whole (up
  // to what one canvas may hold).
  const zoomedIn = () => $('zoom-button').getAttribute('aria-pressed') === 'true';
  async function showAsZoomed() {
    const canvas = $('canvas');
    if (zoomedIn() && Number(canvas.dataset.step) > 1 && state.hasPicture) {
      const reply = await call({ op: 'show', actual: true });
      if (reply.ok) show(reply);
    } else {
      applyZoom();
    }
  }

  let opened = 0;
  async function open(file, name) {
    showMessage('');
    state.hasPicture = state.pressed = false;
    $('view').hidden = true;
    $('note').hidden = true;
    updateControls();
    state.name = name;
    $('file-name').textContent = name;
    try {
      let buffer;
      try {
        buffer = await file.arrayBuffer();
      } catch (error) {
        showMessage('ファイルを読めません: ' + name);
        return;
      }
      const reply = await call({ op: 'open', bytes: buffer, actual: zoomedIn() }, [buffer]);
      if (!reply.ok) {
        showMessage(reply.message);
        return;
      }
      state.hasPicture = true;
      show(reply);
    } finally {
      updateControls();
      // For the page's tests: how many files have been opened, or refused, so far.
      document.body.dataset.opened = String(++opened);
    }
  }

  async function readSeed() {
    const text = $('seed-input').value;
    const reply = await call({ op: 'parseSeed', text });
    const ok = reply.ok && reply.seed !== null;
    state.seedOk = ok;
    $('seed-input').setAttribute('aria-invalid', ok ? 'false' : 'true');
    $('seed-error').textContent = ok ? '' : `鍵の種 "${text}" は使えません（0 から 4294967295 までの10進数か 0x で始まる16進数）`;
    $('seed-error').hidden = ok;
    updateControls();
    return ok ? reply.seed : null;
  }

  async function press() {
    if (!state.hasPicture) return;
    const seed = await readSeed();
    if (seed === null) return;
    showMessage('');
    const reply = await call({ op: 'press', seed, format: chosenFormat(), actual: zoomedIn() });
    if (!reply.ok) {
      showMessage(reply.message);
      return;
    }
    state.pressed = true;
    show(reply);
    $('note').textContent = reply.notes.join('\n');
    $('note').hidden = reply.notes.length === 0;
    updateControls();
  }

  // The same press in the other format, made at once, so that a save can share it while the
  // click still counts as the user's.
  async function formatChanged() {
    if (!state.pressed) return;
    const reply = await call({ op: 'prepare', format: chosenFormat() });
    if (!reply.ok) showMessage(reply.message);
  }

  async function savedFile() {
    const reply = await call({ op: 'saved', format: chosenFormat() });
    if (!reply.ok) {
      showMessage(reply.message);
      return null;
    }
    const base = state.name.replace(/\.[^.\/]*$/, '') || 'picture';
    return new File([reply.blob], `${base}.${formatNames[reply.format]}`, { type: types[reply.format] });
  }

  function download(file) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(file);
    link.download = file.name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  async function saveByDownload() {
    const file = await savedFile();
    if (file) download(file);
  }

  async function share() {
    const file = await savedFile();
    if (!file) return;
    try {
      await navigator.share({ files: [file], title: file.name });
    } catch (error) {
      if (error.name !== 'AbortError') download(file);
    }
  }

  const canShareFiles = () => {
    try {
      return typeof navigator.canShare === 'function'
        && navigator.canShare({ files: [new File([new Uint8Array(1)], 'x.png', { type: 'image/png' })] });
    } catch (error) {
      return false;
    }
  };

  $('file-input').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) open(file, file.name);
    event.target.value = '';
  });
  const zone = $('drop-zone');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  document.addEventListener('dragleave', () => zone.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) open(file, file.name);
  });
  document.addEventListener('paste', (event) => {
    const file = [...event.clipboardData.files][0];
    if (!file) return;
    event.preventDefault();
    open(file, file.name && file.name !== 'image.png' ? file.name : 'clipboard.png');
  });
  $('scramble-button').addEventListener('click', press);
  $('seed-input').addEventListener('input', readSeed);
  for (const radio of document.querySelectorAll('input[name=format]')) radio.addEventListener('change', formatChanged);
  $('zoom-button').addEventListener('click', async () => {
    const actual = $('zoom-button').getAttribute('aria-pressed') !== 'true';
    $('zoom-button').setAttribute('aria-pressed', String(actual));
    await showAsZoomed();
  });
  $('save-button').addEventListener('click', saveByDownload);
  if (canShareFiles()) {
    $('share-button').hidden = false;
    $('share-button').addEventListener('click', share);
    $('save-button').textContent = 'ダウンロード';
  }

  call({ op: 'defaultSeed' }).then((reply) => {
    if ($('seed-input').value === '') $('seed-input').value = '0x' + reply.seed.toString(16).toUpperCase().padStart(8, '0');
    updateControls();
  });
  updateControls();
})();
