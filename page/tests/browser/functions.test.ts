// The shared functions in Chromium, whose locale data the page really uses.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Dialog } from 'playwright-core';
import { ARRANGE_CASES, FUNCTION_CASES } from '../../src/test/cases';
import { ScriptedNative, fail } from '../../src/test/native';
import { launch, open_page, fake_host_script, type OpenedPage } from './chromium';
import { html_policy } from './policy';
import { serve_page, type PageServer } from './server';

describe('shared functions in Chromium', () => {
  let browser: Browser;
  let server: PageServer;
  let opened: OpenedPage;
  const native = new ScriptedNative('main');

  beforeAll(async () => {
    browser = await launch();
    server = await serve_page(inject('harnessDir'), html_policy(fake_host_script('main')));
    opened = await open_page(browser, server.origin + '/', native);
    await opened.page.waitForFunction(() => '__harness' in window);
  });
  afterAll(async () => {
    expect(await opened?.problems()).toEqual([]);
    await opened?.close();
    await server?.close();
    await browser?.close();
  });

  it.each(FUNCTION_CASES.map((c) => [`${c.fn}(${JSON.stringify(c.args).slice(1, -1)})`, c] as const))(
    '%s',
    async (_name, c) => {
      const result = await opened.page.evaluate(([fn, args]) => window.__harness.call(fn, args), [
        c.fn,
        c.args,
      ] as const);
      expect(result).toEqual(c.expected);
    },
  );

  it.each(ARRANGE_CASES.map((c) => [c.name, c] as const))('arrange_orders: %s', async (_name, c) => {
    const ids = await opened.page.evaluate(([orders, archive]) => window.__harness.arrange(orders, archive), [
      c.orders,
      c.archive,
    ] as const);
    expect(ids).toEqual(c.expectedIds);
  });

  it.each([
    ['a folder path, kept whole', 'C:\\İşler\\Müşteriler\\Başka Firma\\2026\\1042 '],
    ['only the prefix, an empty path', ''],
  ])('asks about %s with the built-in dialog and confirms it', async (_name, path) => {
    const questions: string[] = [];
    const answer = (dialog: Dialog) => {
      questions.push(dialog.message());
      void dialog.accept();
    };
    opened.page.on('dialog', answer);
    let asked = 0;
    native.reply('archive_open', (args) =>
      asked++ === 0
        ? fail('ONAY_GEREKLI:' + path)
        : { folder: `opened ${String(args.confirmFolder)}`, downloaded: 0, note: null },
    );
    const outcome = await opened.page.evaluate(() => window.__harness.openArchive('t1', 'j1'));
    opened.page.off('dialog', answer);
    expect(questions).toEqual([
      `Bu klasör bu işe ait mi?\n\n${path}\n\nİş numarası eşleşti ama klasör beklenen müşteri klasörünün altında değil. Evet derseniz bu klasör açılır (taşınmaz, yeniden adlandırılmaz).`,
    ]);
    expect(outcome).toBe(`ok:opened ${path}`);
  });

  it('shows the refusal text when the question is cancelled', async () => {
    const dismiss = (dialog: Dialog) => void dialog.dismiss();
    opened.page.on('dialog', dismiss);
    native.reply('archive_open', fail('ONAY_GEREKLI:D:\\x'));
    const outcome = await opened.page.evaluate(() => window.__harness.openArchive('t1', 'j1'));
    opened.page.off('dialog', dismiss);
    expect(outcome).toBe('failed:Klasör onaylanmadı.');
  });
});
