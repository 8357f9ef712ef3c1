// The shipped page: its files, its document, and both faces loading under the
// host's content security policy.
import { readFile, readdir } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { ScriptedNative } from '../../src/test/native';
import { launch, open_page, fake_host_script, type OpenedPage } from './chromium';
import { POLICY, hash_source, html_policy } from './policy';
import { serve_page, type PageServer } from './server';

const distDir = inject('distDir');

async function files(dir: string): Promise<string[]> {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile())
    .map((entry) => relative(dir, join(entry.parentPath, entry.name)))
    .sort();
}

describe('built files', () => {
  it('are one document, one script, one stylesheet and the logo, without source maps', async () => {
    const list = await files(distDir);
    const scripts = list.filter((name) => /^assets\/index-[\w-]+\.js$/.test(name));
    const styles = list.filter((name) => /^assets\/index-[\w-]+\.css$/.test(name));
    expect(scripts).toHaveLength(1);
    expect(styles).toHaveLength(1);
    expect(list.filter((name) => !scripts.includes(name) && !styles.includes(name))).toEqual([
      'index.html',
      'logo.png',
    ]);
    const css = await readFile(join(distDir, styles[0]!), 'utf8');
    expect(css).not.toContain('data:');
    expect(css).toContain('#0f1c2e');
  });

  it('has a 128 x 128 8-bit RGBA logo', async () => {
    const png = await readFile(join(distDir, 'logo.png'));
    expect(png.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    expect(png.subarray(12, 16).toString('ascii')).toBe('IHDR');
    expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]]).toEqual([128, 128, 8, 6]);
  });

  it('has the page document: Turkish, UTF-8, viewport, title, the empty root and no inline script', async () => {
    const html = await readFile(join(distDir, 'index.html'), 'utf8');
    expect(html).toMatch(/<html lang="tr">/);
    expect(html).toMatch(/<meta charset="UTF-8"\s*\/?>/);
    expect(html).toMatch(/<meta name="viewport" content="width=device-width, initial-scale=1.0"\s*\/?>/);
    expect(html).toMatch(/<title>Kelpo Desktop<\/title>/);
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts).toHaveLength(1);
    expect(scripts[0]![1]).toMatch(/type="module"/);
    expect(scripts[0]![1]).toMatch(/src="\/assets\/index-[\w-]+\.js"/);
    expect(scripts[0]![2]).toBe('');
    const styles = [...html.matchAll(/<link\b[^>]*rel="stylesheet"[^>]*>/g)];
    expect(styles).toHaveLength(1);
    expect(styles[0]![0]).toMatch(/href="\/assets\/index-[\w-]+\.css"/);
    expect(html.match(/<body>([\s\S]*)<\/body>/)![1]!.trim()).toBe('<div id="root"></div>');
  });
});

describe('the page in Chromium under the host policy', () => {
  let browser: Browser;
  let server: PageServer;
  const opened: OpenedPage[] = [];

  beforeAll(async () => {
    browser = await launch();
    server = await serve_page(distDir, html_policy(fake_host_script('main')));
  });
  afterAll(async () => {
    for (const page of opened) await page.close();
    await server?.close();
    await browser?.close();
  });

  async function open(label: string, path = '/') {
    // The first question of each face stays unanswered: it keeps showing what it shows while it waits.
    const native = new ScriptedNative(label === 'panel' ? 'panel' : 'main');
    native.hold('auth_status');
    native.hold('panel_state');
    const page = await open_page(browser, server.origin + path, native, { label });
    opened.push(page);
    return page;
  }

  it('serves the policy on the document', async () => {
    const response = await fetch(server.origin + '/');
    const header = response.headers.get('content-security-policy')!;
    expect(header.startsWith(POLICY + '; script-src ')).toBe(true);
    expect(header.slice(POLICY.length + '; script-src '.length)).toMatch(/^'self' 'sha256-[A-Za-z0-9+/]{43}='$/);
    expect(hash_source('x')).toHaveLength(53);
    expect(response.headers.get('content-type')).toBe('text/html');
  });

  it.each([
    ['main', '.main-face p.muted.loading', ' Oturum kontrol ediliyor…'],
    ['panel', '.panel-page .panel-title', ' AKTİF İŞ KONTROLÜ'],
    ['', '.main-face p.muted.loading', ' Oturum kontrol ediliyor…'],
    ['Panel', '.main-face p.muted.loading', ' Oturum kontrol ediliyor…'],
  ])('label %j shows %s without a policy violation', async (label, first, words) => {
    const { page, problems } = await open(label);
    const shown = page.locator(first);
    await shown.waitFor();
    expect(await shown.textContent()).toBe(words);
    expect(await page.locator('.main-face, .panel-page').count()).toBe(1);
    if (first.includes('loading')) {
      expect(
        await page
          .locator('.spinner')
          .first()
          .evaluate((ring) => getComputedStyle(ring).animationName),
      ).toBe('spin');
    }
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(15, 28, 46)');
    expect(await problems()).toEqual([]);
  });

  it('answers a path of its own with the document, and loads the logo', async () => {
    const { page, problems } = await open('main', '/jobs/1042');
    await page.locator('.main-face').waitFor();
    const size = await page.evaluate(async () => {
      const image = new Image();
      image.src = '/logo.png';
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    });
    expect(size).toEqual([128, 128]);
    expect(await problems()).toEqual([]);
  });

  it('reports what the policy refuses, so a violation cannot pass unseen', async () => {
    const { page, problems } = await open('main');
    await page.locator('.main-face').waitFor();
    await page.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.append(script);
      const image = document.createElement('img');
      image.src = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
      document.body.append(image);
      await new Promise((resolve) => setTimeout(resolve, 200));
    });
    expect(await page.evaluate(() => 'inlineRan' in window || '__inlineRan' in window)).toBe(false);
    const seen = await problems();
    expect(seen.some((p) => p.startsWith('policy: script-src-elem refused inline'))).toBe(true);
    expect(seen.some((p) => p.startsWith('policy: img-src refused data'))).toBe(true);
  });
});
