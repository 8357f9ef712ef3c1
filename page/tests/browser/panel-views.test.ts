// The panel's archive search, storage switch and downloads mover in Chromium.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Dialog } from 'playwright-core';
import type { ArgsOf, Records, StorageMode, SwitchCheck } from '../../src/shell/commands';
import type { Answer, ScriptedNative } from '../../src/test/native';
import { button, panel_suite, text, texts, type PanelPage } from './panel-page';
import { TENANT, fail, order, panel_native, panel_state } from './panel-service';

const open = panel_suite({
  beforeAll,
  afterEach,
  afterAll,
  expectNoProblems: (problems) => expect(problems).toEqual([]),
  distDir: () => inject('distDir'),
});

const DONE_ID = '9a9a9a9a-2222-4222-8222-000000000009';
const ARCHIVE_NOTE =
  "Tolvu'dan yalnız görüntüleme için indirildi; bu klasördeki değişiklikler iş aktif yapılmadıkça Tolvu'a gönderilmez.";

function completed_records(args: ArgsOf<'read_records'>): Records {
  return {
    tenantId: args.tenantId,
    customers: [],
    orders: [order(DONE_ID, '0990', 'Eski Müşteri', { status: 'Completed' }), order('open', '1100', 'Açık')],
    customersHasMore: false,
    ordersHasMore: false,
  };
}

describe('archive search', () => {
  async function open_archive(archive_open: Answer<'archive_open'>): Promise<PanelPage> {
    const native = panel_native({ read_records: completed_records, archive_open });
    const p = await open(native);
    await button(p, 'Arşivde ara').click();
    await p.settle();
    return p;
  }

  it('opens a completed order, shows its progress, and then the result with the note', async () => {
    const p = await open_archive(() => ({ folder: '/cache/0990', downloaded: 3, note: ARCHIVE_NOTE }));
    expect(await text(p.page.locator('.picker .group-title'))).toBe('ARŞİVDE ARA · TAMAMLANAN İŞLER');
    expect(await texts(p.page.locator('.pick-row b'))).toEqual(['0990']); // completed orders only
    p.native.hold('archive_open');
    await p.page.locator('.pick-row').first().click();
    await p.settle();
    expect(p.native.calls_of('archive_open')).toEqual([{ tenantId: TENANT, jobId: DONE_ID, confirmFolder: null }]);
    expect(await text(p.page.locator('.archive-view .group-title'))).toBe('ARŞİVDE ARA');
    expect(await text(p.page.getByRole('status'))).toBe(' 0990 klasörü aranıyor…');
    expect(await button(p, 'Geri').isDisabled()).toBe(true);
    await p.send('archive-progress', { done: 0, total: 0, file: '' });
    expect(await p.page.locator('.archive-view .small').count()).toBe(0);
    await p.send('archive-progress', { done: 2, total: 5, file: 'kapak.pdf' });
    expect(await text(p.page.locator('.archive-view p.muted.small'))).toBe(' 2/5 dosya indiriliyor · kapak.pdf');
    expect(await p.page.locator('progress').evaluate((bar: HTMLProgressElement) => [bar.value, bar.max])).toEqual([
      2, 5,
    ]);
    await p.send('archive-progress', { done: 5, total: 5, file: '' });
    expect(await text(p.page.locator('.archive-view p.muted.small'))).toBe(' 5/5 dosya indiriliyor');
    p.native.release('archive_open');
    await p.settle();
    expect(await texts(p.page.locator('.archive-view p.note[role=status]'))).toEqual([
      `Klasör dosya yöneticisinde açıldı (3 dosya indirildi). ${ARCHIVE_NOTE}`,
    ]);
    expect(await p.page.locator('.archive-view .picker').count()).toBe(1);
    expect(await button(p, 'Geri').isEnabled()).toBe(true);
  });

  it.each([
    [
      'nothing downloaded and no note',
      { folder: 'Y:', downloaded: 0, note: null },
      'Klasör dosya yöneticisinde açıldı.',
    ],
  ])('result: %s', async (_name, reply, expected) => {
    const p = await open_archive(() => reply);
    await p.page.locator('.pick-row').first().click();
    await p.settle();
    expect(await text(p.page.locator('.archive-view p.note'))).toBe(expected);
  });

  it.each([
    ['refused', false, ['Klasör onaylanmadı.'], 1],
    ['confirmed', true, [], 2],
  ])('a folder that needs confirmation, %s', async (_name, accept, alerts, calls) => {
    let asked = 0;
    const p = await open_archive((args) => {
      if (asked++ === 0) return fail('ONAY_GEREKLI:C:\\Kelpo\\Başka\\0990');
      return { folder: String(args.confirmFolder), downloaded: 0, note: null };
    });
    const questions: string[] = [];
    p.page.on('dialog', (dialog: Dialog) => {
      questions.push(dialog.message());
      void (accept ? dialog.accept() : dialog.dismiss());
    });
    await p.page.locator('.pick-row').first().click();
    await p.settle();
    expect(questions).toEqual([
      'Bu klasör bu işe ait mi?\n\nC:\\Kelpo\\Başka\\0990\n\nİş numarası eşleşti ama klasör beklenen müşteri klasörünün altında değil. Evet derseniz bu klasör açılır (taşınmaz, yeniden adlandırılmaz).',
    ]);
    expect(p.native.count('archive_open')).toBe(calls);
    expect(await texts(p.page.locator('.archive-view [role=alert]'))).toEqual(alerts);
    expect(await p.page.locator('.archive-view .picker').count()).toBe(1);
    if (accept) expect(p.native.calls_of('archive_open')[1]!.confirmFolder).toBe('C:\\Kelpo\\Başka\\0990');
  });

  it('shows any other failure in the view, not in the error line, and "Geri" goes back', async () => {
    const p = await open_archive(fail("Müşteri kodu Paltrex'tan alınamadı; iş klasörü aranamıyor."));
    await p.page.locator('.pick-row').first().click();
    await p.settle();
    expect(await texts(p.page.getByRole('alert'))).toEqual([
      "Müşteri kodu Paltrex'tan alınamadı; iş klasörü aranamıyor.",
    ]);
    expect(await p.page.locator('.panel-page > p.error').count()).toBe(0);
    await button(p, 'Geri').click();
    expect(await p.page.locator('.job-view').count()).toBe(1);
  });
});

describe('storage switch', () => {
  const SENTENCE = 'Tolvu ve ağ klasörleri ayrıdır; dosyalar taşınmaz.';
  const check =
    (status: SwitchCheck['status'], fields: Partial<SwitchCheck> = {}) =>
    (): SwitchCheck => ({ status, message: null, unsent: 0, sentence: SENTENCE, ...fields });

  async function open_switch(native: ScriptedNative, mode: StorageMode = 'tolvu'): Promise<PanelPage> {
    native.reply('panel_state', () => panel_state({ storageMode: mode }));
    const p = await open(native);
    await button(p, 'Değiştir').click();
    await p.settle();
    return p;
  }

  it.each<{
    name: string;
    mode: StorageMode;
    check: Answer<'storage_switch_check'>;
    title: string;
    lines: string[];
    buttons: string[];
    settings: number;
  }>([
    {
      name: 'answered "same": only the sentence, no button at all',
      mode: 'network',
      check: check('same'),
      title: 'DEPOLAMA: TOLVU',
      lines: ['Bu depolama zaten seçili.'],
      buttons: [],
      settings: 0,
    },
    {
      name: 'answered "go"',
      mode: 'tolvu',
      check: check('go'),
      title: 'DEPOLAMA: AĞ KLASÖRÜ',
      lines: [`Aktif iş Ağ klasörü klasörüne taşınmadan yeniden açılacak ve sürücü ona bağlanacak. ${SENTENCE}`],
      buttons: ['Geç', 'Vazgeç'],
      settings: 0,
    },
    {
      name: 'answered "wait"',
      mode: 'tolvu',
      check: check('wait', { unsent: 3 }),
      title: 'DEPOLAMA: AĞ KLASÖRÜ',
      lines: [
        "3 dosya henüz Tolvu'a yüklenmedi. Geçmeden önce yüklenmesini bekleyebilirsiniz; yüklenmeyen dosya silinmez, bu bilgisayardaki önbellekte kalır.",
        `Aktif iş Ağ klasörü klasörüne taşınmadan yeniden açılacak ve sürücü ona bağlanacak. ${SENTENCE}`,
      ],
      buttons: ['Bekle ve geç', 'Vazgeç'],
      settings: 0,
    },
    {
      name: 'answered "needsSettings": the message, the hint, the settings opened and a way back',
      mode: 'tolvu',
      check: check('needsSettings', { message: 'Ağ klasörü ayarlanmamış.' }),
      title: 'DEPOLAMA: AĞ KLASÖRÜ',
      lines: [
        'Ağ klasörü ayarlanmamış.',
        'Ağ ayarları büyük pencerede açıldı. Kaydedip bağlantıyı test ettikten sonra tekrar deneyin; kaydetmeden geçiş yapılmaz.',
      ],
      buttons: ['Geri'],
      settings: 1,
    },
    {
      name: 'the check failed: its text, still checking, and a way back',
      mode: 'tolvu',
      check: fail('Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.'),
      title: 'DEPOLAMA: AĞ KLASÖRÜ',
      lines: ['Kontrol ediliyor…', 'Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.'],
      buttons: ['Geri'],
      settings: 0,
    },
  ])('$name', async (c) => {
    const p = await open_switch(panel_native({ storage_switch_check: c.check }), c.mode);
    expect(p.native.calls_of('storage_switch_check')).toEqual([{ target: c.mode === 'tolvu' ? 'network' : 'tolvu' }]);
    expect(await text(p.page.locator('.mode-view .group-title'))).toBe(c.title);
    expect(await texts(p.page.locator('.mode-view p'))).toEqual(c.lines);
    expect(await texts(p.page.locator('.mode-view button'))).toEqual(c.buttons);
    expect(p.native.count('open_settings')).toBe(c.settings);
  });

  it('"Bekle ve geç" switches with wait on, then leaves the view and loads the state again', async () => {
    const native = panel_native({ storage_switch_check: check('wait', { unsent: 1 }), storage_switch: () => null });
    const p = await open_switch(native);
    native.hold('storage_switch');
    await button(p, 'Bekle ve geç').click();
    await p.settle();
    expect(await button(p, 'Bekleniyor…').isDisabled()).toBe(true);
    expect(await button(p, 'Vazgeç').isDisabled()).toBe(true);
    native.release('storage_switch');
    await p.settle();
    expect(native.calls_of('storage_switch')).toEqual([{ target: 'network', wait: true }]);
    expect(await p.page.locator('.mode-view').count()).toBe(0);
    expect(native.count('panel_state')).toBe(2);
  });

  it.each([
    [
      'a settings request shows its rest and opens the settings',
      'AYAR_GEREKLI:Ağ parolası kayıtlı değil.',
      'Ağ parolası kayıtlı değil.',
      1,
    ],
    ['any other failure shows its text', 'Yüklemeler 600 saniyede bitmedi.', 'Yüklemeler 600 saniyede bitmedi.', 0],
  ])('"Geç" failing: %s', async (_name, failure, shown, settings) => {
    const native = panel_native({
      storage_switch_check: check('go'),
      storage_switch: fail(failure),
    });
    const p = await open_switch(native);
    await button(p, 'Geç').click();
    await p.settle();
    expect(native.calls_of('storage_switch')).toEqual([{ target: 'network', wait: false }]);
    expect(await texts(p.page.locator('.mode-view [role=alert]'))).toEqual([shown]);
    expect(native.count('open_settings')).toBe(settings);
    expect(await button(p, 'Geç').isEnabled()).toBe(true);
    await button(p, 'Vazgeç').click();
    expect(await p.page.locator('.job-view').count()).toBe(1);
  });
});

describe('downloads mover', () => {
  const LISTING = {
    folder: '/home/ayse/İndirilenler',
    target: '/cache/1042/01 - Gelen Dosyalar',
    items: [
      { name: 'kapak.pdf', isDir: false, size: 1023 },
      { name: 'fotoğraflar', isDir: true, size: 1048576 },
      { name: 'logo.ai', isDir: false, size: 2048 },
    ],
  };

  async function open_mover(native: ScriptedNative): Promise<PanelPage> {
    const p = await open(native);
    await p.send('panel-open', 'downloads');
    return p;
  }

  it('lists the entries, ticks "Tümünü seç" once every item is chosen, and moves them after the confirmation', async () => {
    const native = panel_native({
      downloads_list: () => LISTING,
      downloads_move: () => ({
        moved: [
          ['logo.ai', 'logo (1).ai'],
          ['kapak.pdf', 'kapak (1).pdf'],
          ['fotoğraflar', 'fotoğraflar'],
        ],
        failed: [],
      }),
    });
    const p = await open_mover(native);
    expect(await text(p.page.locator('.downloads-view p.muted.small'))).toBe('Hedef: /cache/1042/01 - Gelen Dosyalar');
    expect(await texts(p.page.locator('label.check:not(.all)'))).toEqual([
      'kapak.pdf1023 B',
      '📁 fotoğraflar1.0 MB',
      'logo.ai2 KB',
    ]);
    const all = p.page.getByRole('checkbox', { name: 'Tümünü seç' });
    const move = p.page.getByRole('button', { name: /^Seçilenleri taşı/ });
    expect(await move.textContent()).toBe('Seçilenleri taşı (0)');
    expect(await move.isDisabled()).toBe(true);
    for (const name of ['logo.ai', 'kapak.pdf', 'fotoğraflar']) {
      expect(await all.isChecked()).toBe(false);
      await p.page.getByRole('checkbox', { name }).check();
    }
    expect(await all.isChecked()).toBe(true);
    expect(await move.textContent()).toBe('Seçilenleri taşı (3)');
    await move.click();
    expect(await text(p.page.locator('.downloads-view .confirm'))).toBe(
      '3 öğe "/cache/1042/01 - Gelen Dosyalar" klasörüne TAŞINACAK. Aynı adlı dosyanın üzerine yazılmaz; yeni ad verilir.',
    );
    await button(p, 'Vazgeç').click();
    expect(await move.count()).toBe(1);
    await move.click();
    await button(p, 'Evet, taşı').click();
    await p.settle();
    expect(native.calls_of('downloads_move')).toEqual([{ names: ['logo.ai', 'kapak.pdf', 'fotoğraflar'] }]);
    expect(native.count('downloads_list')).toBe(2);
    expect(await texts(p.page.locator('.downloads-view .result p'))).toEqual([
      'Taşınan: 3 (aynı adlı dosyalar yeni adla kaydedildi)',
    ]);
    expect(await all.isChecked()).toBe(false);
    expect(await move.textContent()).toBe('Seçilenleri taşı (0)');
  });

  it('"Tümünü seç" chooses every item and unticking it chooses none; failed entries get a line each', async () => {
    const native = panel_native({
      downloads_list: () => LISTING,
      downloads_move: () => ({ moved: [], failed: [['kapak.pdf', 'Dosya başka bir programda açık.']] }),
    });
    const p = await open_mover(native);
    const all = p.page.getByRole('checkbox', { name: 'Tümünü seç' });
    await all.check();
    expect(await p.page.locator('label.check:not(.all) input:checked').count()).toBe(3);
    await all.uncheck();
    expect(await p.page.locator('label.check input:checked').count()).toBe(0);
    await p.page.getByRole('checkbox', { name: 'kapak.pdf' }).check();
    await p.page.getByRole('button', { name: 'Seçilenleri taşı (1)' }).click();
    await button(p, 'Evet, taşı').click();
    await p.settle();
    expect(await texts(p.page.locator('.downloads-view .result p'))).toEqual([
      'Taşınan: 0',
      'kapak.pdf: Dosya başka bir programda açık.',
    ]);
    expect(await p.page.locator('.downloads-view .result p.error').count()).toBe(1);
  });

  it.each([
    [
      'an empty Downloads folder',
      () => ({ ...LISTING, items: [] }),
      ['Hedef: /cache/1042/01 - Gelen Dosyalar', 'İndirilenler klasöründe taşınacak öğe yok.'],
    ],
    [
      'a listing that fails keeps the reading line',
      fail('İndirilenler klasörü okunamadı: /home/ayse/İndirilenler'),
      ['İndirilenler okunuyor…', 'İndirilenler klasörü okunamadı: /home/ayse/İndirilenler'],
    ],
  ])('%s', async (_name, list, lines) => {
    const p = await open_mover(panel_native({ downloads_list: list }));
    expect(await texts(p.page.locator('.downloads-view p'))).toEqual(lines);
  });
});
