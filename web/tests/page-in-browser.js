// The page as a person uses it, in Debian's chromium without a head, opened from file://:
// a file chosen, the button pressed, the file saved, whose bytes must be zandrel-cli's; a
// broken file; the seed field; a phone's screen. Every request the page makes is counted,
// and none may leave it.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const puppeteer = require('puppeteer-core');
const { env, scratch, bmpSuite, pngSuite, cliScramble, makeBmp, pattern } = require('./support.js');

const pageUrl = 'file://' + path.resolve(env('ZANDREL_PAGE'));
const downloads = path.join(scratch, 'downloads');
let browser;
// Every request of every page, with the page's own file and its worker's Blob set apart.
const requests = [];
const isOwn = (url) => url === pageUrl || url.startsWith('blob:');

test.before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.ZANDREL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // As root the browser's sandbox cannot start; nothing here is untrusted.
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking'],
  });
  fs.mkdirSync(downloads, { recursive: true });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
});
test.after(async () => { await browser?.close(); });

async function openPage({ phone = false } = {}) {
  const page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('workercreated', (worker) => requests.push(`worker ${worker.url()}`));
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  if (phone) await page.setViewport({ width: 360, height: 640, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  else await page.setViewport({ width: 1280, height: 900 });
  await page.goto(pageUrl);
  // The worker has answered once the seed field shows the built-in seed.
  await page.waitForFunction(() => document.getElementById('seed-input').value !== '');
  return page;
}

async function choose(page, name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  const before = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  const input = await page.$('#file-input');
  await input.uploadFile(file);
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, {}, before);
}

// The page marks itself busy from the click on (every job starts inside the click's handler)
// until the last job's answer is shown.
const idle = (page) => page.waitForFunction(() => document.body.dataset.busy === 'false');

async function press(page) {
  await page.click('#scramble-button');
  await idle(page);
}

// Clicks save and waits for the browser's download to land; its bytes and name.
async function save(page) {
  for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const done = new Promise((resolve, reject) => {
    let name = null;
    session.on('Browser.downloadWillBegin', (event) => { name = event.suggestedFilename; });
    session.on('Browser.downloadProgress', (event) => {
      if (event.state === 'completed') resolve(name);
      if (event.state === 'canceled') reject(new Error('download canceled'));
    });
  });
  await page.click('#save-button');
  const name = await done;
  await session.detach();
  return { name, bytes: fs.readFileSync(path.join(downloads, name)) };
}

// The format chosen before a press: the save panel shows only after one.
const setFormatBefore = (page, format) => page.$eval(`input[name=format][value=${format}]`, (radio) => { radio.checked = true; });

// The format of the file to save, once there is a result: the page remakes it at once.
async function setFormat(page, format) {
  await page.click(`input[name=format][value=${format}]`);
  await idle(page);
}

const shown = (page, id) => page.$eval(`#${id}`, (element) => !element.hidden);
const text = (page, id) => page.$eval(`#${id}`, (element) => element.textContent);

test('a chosen file, pressed and saved, is the file zandrel-cli writes', async () => {
  const page = await openPage();
  const bmp = (name) => fs.readFileSync(bmpSuite().find(([n]) => n === name)[1]);
  const png = (name) => fs.readFileSync(pngSuite().find(([n]) => n === name)[1]);
  // [file name, bytes, format to save]; PNG is the page's default.
  const cases = [
    ['rgb24.bmp', bmp('g/rgb24.bmp'), 'png'],
    ['rgb24.bmp', bmp('g/rgb24.bmp'), 'bmp'],
    ['pal4rle.bmp', bmp('g/pal4rle.bmp'), 'bmp'],
    ['basn6a08.png', png('pngsuite/basn6a08.png'), 'png'],
    ['ibasn3p08.png', png('pngsuite/ibasn3p08.png'), 'bmp'],
    ['odd.bmp', makeBmp(pattern(7, 5, 4), { bits: 32, topDown: true }), 'png'],
  ];
  for (const [name, bytes, format] of cases) {
    await choose(page, name, bytes);
    assert.equal(await shown(page, 'message'), false, await text(page, 'message'));
    await press(page);
    assert.equal(await shown(page, 'message'), false, await text(page, 'message'));
    if (format !== 'png') await setFormat(page, format);
    const saved = await save(page);
    const expected = cliScramble({ kind: name.endsWith('.png') ? 'png' : 'bmp', bytes }, 0x5a616e64, format === 'png' ? 1 : 0);
    assert.equal(saved.name, name.replace(/\.(bmp|png)$/, `.${format}`));
    assert.ok(saved.bytes.equals(expected.bytes), `${name} as ${format}: the saved bytes differ from zandrel-cli's`);
    // The next file starts from the default again.
    await page.click('input[name=format][value=png]');
    await idle(page);
  }
  // Pressed again, the picture comes back: the second save is the first file.
  const first = makeBmp(pattern(9, 4, 4), { bits: 32 });
  await choose(page, 'twice.bmp', first);
  await setFormatBefore(page, 'bmp');
  await press(page);
  await press(page);
  assert.ok((await save(page)).bytes.equals(first));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a broken file shows its message and offers nothing to save', async () => {
  const page = await openPage();
  await choose(page, 'good.bmp', makeBmp(pattern(5, 5)));
  await press(page);
  assert.equal(await shown(page, 'save'), true);
  for (const [name, bytes] of [
    ['short.bmp', fs.readFileSync(bmpSuite().find(([n]) => n === 'b/shortfile.bmp')[1])],
    ['noise.png', Buffer.from('certainly not a picture')],
    ['empty.bmp', Buffer.alloc(0)],
  ]) {
    await choose(page, name, bytes);
    const expected = cliScramble({ kind: 'bmp', bytes }, 0x5a616e64, 0);
    assert.equal(await shown(page, 'message'), true, name);
    assert.ok(expected.error.includes(await text(page, 'message')), `${name}: "${await text(page, 'message')}"`);
    assert.equal(await shown(page, 'save'), false, `${name}: something to save`);
    assert.equal(await shown(page, 'view'), false, `${name}: a picture shown`);
    assert.equal(await page.$eval('#scramble-button', (b) => b.disabled), true, name);
  }
  await page.close();
});

test('the seed field takes ZANDREL_KEY_SEED\'s forms and refuses a malformed seed', async () => {
  const page = await openPage();
  assert.equal(await page.$eval('#seed-input', (e) => e.value), '0x5A616E64');
  const bytes = makeBmp(pattern(11, 3));
  await choose(page, 'seeded.bmp', bytes);
  for (const bad of ['0x', '-1', '4294967296', '12 34', 'abc']) {
    await page.$eval('#seed-input', (e) => { e.value = ''; });
    await page.type('#seed-input', bad);
    await page.waitForFunction(() => !document.getElementById('seed-error').hidden);
    assert.equal(await page.$eval('#scramble-button', (b) => b.disabled), true, `"${bad}" accepted`);
  }
  for (const [typed, seed] of [['12345', 12345], ['0xFFFFFFFF', 0xffffffff], ['0', 0]]) {
    await page.$eval('#seed-input', (e) => { e.value = ''; });
    await page.type('#seed-input', typed);
    await page.waitForFunction(() => document.getElementById('seed-error').hidden
      && !document.getElementById('scramble-button').disabled);
    await choose(page, 'seeded.bmp', bytes);
    await press(page);
    await setFormat(page, 'bmp');
    const saved = await save(page);
    assert.ok(saved.bytes.equals(cliScramble({ kind: 'bmp', bytes }, seed, 0).bytes), `seed ${typed}`);
  }
  await page.close();
});

test('on a phone\'s screen everything fits and every control is large enough to touch', async () => {
  const page = await openPage({ phone: true });
  await choose(page, 'wide.bmp', makeBmp(pattern(1500, 40)));
  await press(page);
  const layout = await page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const targets = ['label[for=file-input]', '#scramble-button', '#seed-input', '#zoom-button', '#save-button',
      'input[name=format][value=png]'].map((s) => [s, box(s.startsWith('input[name') ? `label:has(> ${s})` : s)]);
    return {
      scrollWidth: document.documentElement.scrollWidth,
      canvas: box('#canvas').width,
      targets: targets.map(([s, b]) => [s, Math.round(b.width), Math.round(b.height)]),
    };
  });
  assert.ok(layout.scrollWidth <= 360, `the page is ${layout.scrollWidth} px wide`);
  assert.ok(layout.canvas <= 360, `the picture is ${layout.canvas} px wide when fitted`);
  for (const [selector, width, height] of layout.targets) {
    assert.ok(width >= 44 && height >= 44, `${selector} is ${width} x ${height}`);
  }
  // 1:1: one picture pixel per CSS pixel, inside a frame that scrolls, the page still 360 wide.
  await page.tap('#zoom-button');
  const actual = await page.evaluate(() => ({
    canvas: document.getElementById('canvas').getBoundingClientRect().width,
    scrollWidth: document.documentElement.scrollWidth,
  }));
  assert.equal(Math.round(actual.canvas), 1500);
  assert.ok(actual.scrollWidth <= 360, `the page is ${actual.scrollWidth} px wide at 1:1`);
  await page.close();
});

test('an 8192 x 8192 picture opens and scrambles while the page keeps answering', async () => {
  const page = await openPage();
  // 1 bit per pixel keeps the file at 8 MiB; the core works on it at 32 bits, 256 MiB.
  const side = 8192, stride = side / 8;
  const file = Buffer.alloc(62 + stride * side, 0x5a);
  makeBmp([[[0, 0, 0]]], { bits: 24 }).copy(file, 0, 0, 54);
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(62, 10);
  file.writeInt32LE(side, 18);
  file.writeInt32LE(side, 22);
  file.writeUInt16LE(1, 28);
  file.writeUInt32LE(stride * side, 34);
  file.writeUInt32LE(2, 46);
  Buffer.from([0, 0, 0, 0, 0xff, 0xff, 0xff, 0]).copy(file, 54);
  await choose(page, 'big.bmp', file);
  assert.equal(await shown(page, 'message'), false, await text(page, 'message'));
  assert.equal(await text(page, 'view-size'), '8192 × 8192（縮小して表示）');
  await page.click('#scramble-button');
  // While the worker runs, the page's own thread still answers, and shows its progress.
  let answers = 0, progressShown = false;
  while (await page.evaluate(() => document.body.dataset.busy) === 'true') {
    ++answers;
    progressShown ||= await shown(page, 'progress');
  }
  assert.equal(await shown(page, 'message'), false, await text(page, 'message'));
  assert.equal(await shown(page, 'save'), true);
  assert.ok(answers > 1, `the page answered ${answers} times during the press`);
  assert.ok(progressShown, 'no progress shown during a long press');
  await page.close();
});

test('the page keeps nothing and cannot reach out', async () => {
  // Its own page, apart from the count of the others: the attempts below are requests too,
  // which the policy must stop before they are sent.
  const page = await browser.newPage();
  const sent = [];
  page.on('requestfinished', (request) => { if (!isOwn(request.url())) sent.push(request.url()); });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.getElementById('seed-input').value !== '');
  await choose(page, 'kept.bmp', makeBmp(pattern(4, 4)));
  await press(page);
  const attempts = await page.evaluate(async () => {
    const outcomes = {};
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    try { await fetch('https://example.com/'); outcomes.fetch = 'sent'; } catch (e) { outcomes.fetch = 'blocked'; }
    const image = new Image();
    await new Promise((resolve) => { image.onerror = resolve; image.onload = resolve; image.src = 'https://example.com/x.png'; });
    outcomes.image = image.naturalWidth > 0 ? 'loaded' : 'blocked';
    await new Promise((resolve) => setTimeout(resolve, 100));
    outcomes.violations = violations.sort();
    outcomes.stored = [document.cookie, localStorage.length, sessionStorage.length, (await indexedDB.databases()).length];
    return outcomes;
  });
  assert.equal(attempts.fetch, 'blocked');
  assert.equal(attempts.image, 'blocked');
  assert.deepEqual(attempts.violations, ['connect-src', 'img-src']);
  assert.deepEqual(attempts.stored, ['', 0, 0, 0]);
  assert.deepEqual(sent, []);
  await page.close();
});

// Last: every page of the file has been through its flow by now.
test('no request left the page in the whole run', () => {
  const outside = requests.filter((url) => !isOwn(url) && !url.startsWith('worker blob:'));
  assert.deepEqual(outside, []);
  assert.ok(requests.includes(pageUrl), 'the page itself was seen');
});
