// The page's whole job on one file in headless chromium, as a person does it: the file
// chosen (read and shown), the button pressed (scrambled, encoded in the chosen format and
// shown), the file saved (handed to the browser as a download). Prints the medians of RUNS
// runs in milliseconds, each step and the whole, as one line of JSON: in a fresh tab
// ("cold") and again in the same tab ("warm").
// usage: node web-page-job.js PAGE INPUT FORMAT(png|bmp) RUNS   (NODE_PATH: puppeteer-core)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [page, input, format, runs] = [path.resolve(process.argv[2]), path.resolve(process.argv[3]), process.argv[4], Number(process.argv[5] || 5)];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zandrel-bench-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.ZANDREL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--no-first-run'],
  });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const steps = { cold: { open: [], press: [], save: [], whole: [] }, warm: { open: [], press: [], save: [], whole: [] } };
  // One job in `tab`; `into` collects its steps.
  async function job(tab, into) {
    const before = await tab.evaluate(() => Number(document.body.dataset.opened || 0));
    const start = performance.now();
    await (await tab.$('#file-input')).uploadFile(input);
    await tab.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, { timeout: 0 }, before);
    const opened = performance.now();
    await tab.click('#scramble-button');
    await tab.waitForFunction(() => document.body.dataset.busy === 'false', { timeout: 0 });
    const pressed = performance.now();
    const done = new Promise((resolve) => session.on('Browser.downloadProgress', (e) => { if (e.state === 'completed') resolve(); }));
    await tab.click(`input[name=format][value=${format}]`);
    await tab.waitForFunction(() => document.body.dataset.busy === 'false', { timeout: 0 });
    await tab.click('#save-button');
    await done;
    const saved = performance.now();
    session.removeAllListeners('Browser.downloadProgress');
    if (await tab.$eval('#message', (e) => !e.hidden)) throw new Error(await tab.$eval('#message', (e) => e.textContent));
    into.open.push(opened - start);
    into.press.push(pressed - opened);
    into.save.push(saved - pressed);
    into.whole.push(saved - start);
    for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name));
  }
  try {
    for (let run = 0; run < runs; ++run) {
      const tab = await browser.newPage();
      await tab.goto('file://' + page);
      await tab.waitForFunction(() => document.getElementById('seed-input').value !== '', { timeout: 0 });
      // A fresh tab, as a person opening the page; then the same job again in it, once the
      // module's memory has been used.
      await job(tab, steps.cold);
      await job(tab, steps.warm);
      await tab.close();
    }
  } finally {
    await browser.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
  const medians = (set) => Object.fromEntries(Object.entries(set).map(([k, v]) => [k, Math.round(median(v))]));
  console.log(JSON.stringify({ cold: medians(steps.cold), warm: medians(steps.warm) }));
})().catch((error) => { console.error(error); process.exit(1); });
