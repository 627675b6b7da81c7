// The page's two pictures in docs/: at a phone's size (360 x 640 CSS pixels, touch, the
// whole page) and at a desktop's, each after a picture from the public BMP suite was opened
// and pressed once. usage: node screenshots.js OUTPUT-DIR (NODE_PATH: puppeteer-core;
// ZANDREL_PAGE, ZANDREL_BMPSUITE as for the tests)
'use strict';
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { env } = require('./support.js');

(async () => {
  const out = process.argv[2];
  const browser = await puppeteer.launch({
    executablePath: process.env.ZANDREL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--font-render-hinting=none'],
  });
  const shots = [
    ['web-phone.png', { width: 360, height: 640, deviceScaleFactor: 2, isMobile: true, hasTouch: true }, true],
    ['web-desktop.png', { width: 1100, height: 900, deviceScaleFactor: 1 }, false],
  ];
  for (const [name, viewport, fullPage] of shots) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    await page.goto('file://' + path.resolve(env('ZANDREL_PAGE')));
    await page.waitForFunction(() => document.getElementById('seed-input').value !== '');
    const input = await page.$('#file-input');
    await input.uploadFile(path.join(env('ZANDREL_BMPSUITE'), 'g', 'rgb24.bmp'));
    await page.waitForFunction(() => document.body.dataset.opened === '1');
    await page.click('#scramble-button');
    await page.waitForFunction(() => document.body.dataset.busy === 'false' && !document.getElementById('save').hidden);
    await page.screenshot({ path: path.join(out, name), fullPage });
    await page.close();
  }
  await browser.close();
})().catch((error) => { console.error(error); process.exit(1); });
