// The sync screen in Chromium, fed by a once-a-second status poll on a fake clock.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Dialog, Page } from 'playwright-core';
import type { CommandName, SyncStatus } from '../../../src/shell/commands';
import type { ScriptedNative } from '../../../src/test/native';
import {
  finish,
  JOB,
  management_native,
  rerender,
  serious_violations,
  SHELL,
  show,
  start,
  sync_view,
  tick,
  type Screens,
} from './service';

const PHASES: [string, string, string][] = [
  ['starting', 'Başlatılıyor…', 'busy'],
  ['downloading', 'Dosyalar indiriliyor…', 'busy'],
  ['syncing', 'Eşitleniyor…', 'busy'],
  ['idle', 'Güncel', 'ok'],
  ['paused', 'Duraklatıldı (dosyalar izleniyor, yükleme durdu)', 'warn'],
  ['attention', 'Yüklenemeyen dosyalar var', 'bad'],
  ['mismatch', 'Yerel ve Tolvu dosyaları eşleşmiyor', 'warn'],
  ['offline', "Tolvu'a ulaşılamıyor, yeniden denenecek", 'bad'],
  ['error', 'Eşitleme durdu', 'bad'],
  ['stopped', 'Durduruldu', 'busy'],
  ['network', 'Ağ klasöründe çalışılıyor (eşitleme yok)', 'busy'],
  ['verifying', 'verifying', 'busy'],
  ['constructor', 'constructor', 'busy'],
];

const COMMAND_FAILURES: [CommandName, string, string][] = [
  ['set_sync_paused', 'Eşitlemeyi duraklat', 'Önce giriş ve aktif iş adımlarını tamamlayın.'],
  ['set_sync_paused', 'Eşitlemeyi duraklat', 'Aktif iş değişti; yeniden deneyin.'],
  ['set_sync_paused', 'Eşitlemeyi duraklat', 'Bu modda duraklatılacak eşitleme yok.'],
  ['retry_sync_errors', 'Yeniden dene', 'Önce giriş ve aktif iş adımlarını tamamlayın.'],
  ['retry_sync_errors', 'Yeniden dene', 'Önce bir iş seçin.'],
  ['retry_sync_errors', 'Yeniden dene', 'Eşitleme durmuş. Sorunu giderdikten sonra işi yeniden aktif seçin.'],
  ['retry_sync_errors', 'Yeniden dene', 'Aktif iş değişti; yeniden deneyin.'],
  ['delete_tolvu_files', "Tolvu'dan da sil", 'Aktif iş değişti; silinecek dosyaları yeniden seçin.'],
];

const statusCard = (page: Page) => page.getByRole('region', { name: 'Eşitleme durumu' });
const tiles = (page: Page) => page.locator('.tile').allTextContents();

describe('sync screen', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  async function open(native: ScriptedNative, job = JOB) {
    const o = await show(s, native, { startSection: 'sync', job });
    await o.page.getByRole('heading', { level: 1, name: 'Eşitleme' }).waitFor();
    await tick(o.page, 0);
    return o;
  }

  it('asks for an active job first and reads the status', async () => {
    const native = management_native();
    const o = await show(s, native, { startSection: 'sync', job: null });
    await o.page.getByText('Aktif işin Tolvu ile eşitlenme durumu.').waitFor();
    expect(await o.page.locator('.content .empty').textContent()).toBe('Eşitleme için önce bir aktif iş gerekli.');
    native.hold('sync_status');
    await rerender(o.page, { ...SHELL, startSection: 'sync' });
    await tick(o.page, 0);
    await expect.poll(() => o.page.locator('.content p.muted').last().textContent()).toBe(' Eşitleme durumu okunuyor…');
    native.release();
    await statusCard(o.page).waitFor();
  });

  it.each(PHASES)('shows the phase %s as "%s" on a %s card', async (phase, text, cls) => {
    const native = management_native({ sync_status: sync_view({}, { phase: phase as SyncStatus['phase'] }) });
    const o = await open(native);
    const card = statusCard(o.page);
    await card.waitFor();
    expect(await card.getAttribute('class')).toBe(`card status-card ${cls}`);
    expect(await card.locator('.status').textContent()).toBe(text);
    expect(await card.locator('.eyebrow').textContent()).toBe('DURUM · 2041');
  });

  // A failed pass leaves its requested scan open; the card names the problem between passes and
  // while the next pass runs, and the screen never says that files are being checked.
  const failures = [
    [
      'offline',
      'Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek.',
      "Tolvu'a ulaşılamıyor, yeniden denenecek",
    ],
    ['offline', 'Tolvu dosyayı kabul etmedi (kota).', "Tolvu'a ulaşılamıyor, yeniden denenecek"],
    ['error', 'Oturum sona erdi. Yeniden giriş yapın.', 'Eşitleme durdu'],
    ['attention', 'Dosya yerelde okunamadı veya yazılamadı.', 'Yüklenemeyen dosyalar var'],
  ] as const;
  it.each(
    failures.flatMap(([phase, problem, text]) =>
      [false, true].map((scanning) => [phase, problem, scanning, text] as const),
    ),
  )('after a failed pass in phase %s (%s), scanning %s, names the problem', async (phase, problem, scanning, text) => {
    const native = management_native({
      sync_status: sync_view({}, { phase, problem, scanning, requestedScan: 4, completedScan: 3, pending: ['a.txt'] }),
    });
    const o = await open(native);
    const card = statusCard(o.page);
    await card.waitFor();
    expect(await card.getAttribute('class')).toBe('card status-card bad');
    expect(await card.locator('.status').textContent()).toBe(`${text} — ${problem}`);
    expect(await tiles(o.page)).toEqual(['1Bekleyen', '0Yüklenen', '0Çakışma', '0Hata']);
    expect(await o.page.getByText(/kontrol ediliyor/).count()).toBe(0);
  });

  it('shows the problem, the download progress and the last check', async () => {
    const native = management_native({
      sync_status: sync_view(
        {},
        {
          phase: 'downloading',
          problem: 'Tolvu <i>yavaş</i>',
          downloadDone: 0,
          downloadTotal: 0,
          lastSync: '2026-11-05T08:30:15Z',
        },
      ),
    });
    const o = await open(native);
    const card = statusCard(o.page);
    await card.waitFor();
    expect(await card.locator('.status').textContent()).toBe('Dosyalar indiriliyor… — Tolvu <i>yavaş</i>');
    const bar = card.getByRole('progressbar');
    expect([await bar.getAttribute('value'), await bar.getAttribute('max')]).toEqual(['0', '1']);
    expect(await bar.locator('..').textContent()).toBe(' 0/0 dosya');
    const expected = await o.page.evaluate(() => new Date('2026-11-05T08:30:15Z').toLocaleString('tr-TR'));
    expect(await card.locator('p.muted').textContent()).toBe(`Son kontrol: ${expected}`);

    native.reply(
      'sync_status',
      sync_view(
        {},
        {
          phase: 'downloading',
          downloadDone: 3,
          downloadTotal: 7,
          currentFile: 'çizim/plan.pdf',
          currentBytes: 1572864,
        },
      ),
    );
    await tick(o.page, 1000);
    await expect.poll(() => bar.locator('..').textContent()).toBe(' 3/7 dosya · çizim/plan.pdf (1.5 MiB)');
    expect(await card.locator('p.muted').count()).toBe(0);
  });

  it('counts in tiles and lines, pauses and resumes', async () => {
    const native = management_native({
      sync_status: sync_view(
        {},
        {
          phase: 'syncing',
          pending: ['a.txt', 'b.txt'],
          uploading: 'c.dwg',
          conflicts: [{ path: 'x.txt', copy: 'x (çakışma).txt', at: '2026-11-05 09-00-00' }],
          errors: [],
          localCount: 12,
          remoteCount: 11,
          matched: 10,
        },
      ),
    });
    const o = await open(native);
    await statusCard(o.page).waitFor();
    expect(await tiles(o.page)).toEqual(['2Bekleyen', '1Yüklenen', '1Çakışma', '0Hata']);
    await o.page.getByText('Yerel: 12 dosya · Tolvu: 11 dosya · Eşleşen: 10 · Yüklenen: c.dwg').waitFor();
    await o.page.getByText('Bekleyen dosyalar, değişmeyi bitirince ya da açık olmaktan çıkınca yüklenecek.').waitFor();
    await o.page.getByRole('button', { name: 'Eşitlemeyi duraklat' }).click();
    native.reply(
      'sync_status',
      sync_view({ paused: true }, { phase: 'paused', errors: [{ path: 'd.pdf', message: 'Dosya okunamadı.' }] }),
    );
    await tick(o.page, 1000);
    await o.page.getByRole('button', { name: 'Eşitlemeyi devam ettir' }).click();
    await o.page.getByRole('button', { name: 'Devam et ve hataları dene' }).click();
    expect(await tiles(o.page)).toEqual(['0Bekleyen', '0Yüklenen', '0Çakışma', '1Hata']);
    expect(await o.page.getByText('Bekleyen dosyalar,').count()).toBe(0);
    expect(
      o.calls
        .filter((c) => c.cmd !== 'sync_status' && c.cmd !== 'shell_sections' && c.cmd !== 'read_records')
        .map((c) => [c.cmd, c.args]),
    ).toEqual([
      ['set_sync_paused', { paused: true, jobId: JOB.id }],
      ['set_sync_paused', { paused: false, jobId: JOB.id }],
      ['retry_sync_errors', { jobId: JOB.id }],
    ]);
  });

  it('lists conflicts until acknowledged, then only new ones, and all again after a return', async () => {
    const three = [
      { path: 'a.txt', copy: 'a (çakışma 1).txt', at: '2026-11-05 09-00-00' },
      { path: 'b.txt', copy: 'b (çakışma 1).txt', at: '2026-11-05 09-00-00' },
      { path: 'c.txt', copy: 'c (çakışma 1).txt', at: '2026-11-05 09-00-00' },
    ];
    const native = management_native({ sync_status: sync_view({}, { conflicts: three }) });
    const o = await open(native);
    const box = o.page.getByRole('alert').filter({ has: o.page.getByRole('heading', { name: 'Çakışma' }) });
    await box.waitFor();
    expect(await box.locator('p').textContent()).toBe(
      "Tolvu'da değişen dosyalar için çakışma oluştu. Tolvu sürümü klasöre indirildi, sizin sürümünüz yeni adla saklandı:",
    );
    expect(await box.locator('li').allTextContents()).toEqual([
      'a.txt → a (çakışma 1).txt',
      'b.txt → b (çakışma 1).txt',
      'c.txt → c (çakışma 1).txt',
    ]);
    await box.getByRole('button', { name: 'Tamam' }).click();
    expect(await box.count()).toBe(0);
    native.reply(
      'sync_status',
      sync_view({}, { conflicts: [...three, { path: 'd.txt', copy: 'd (çakışma 1).txt', at: '2026-11-05 09-00-00' }] }),
    );
    await tick(o.page, 1000);
    await box.waitFor();
    expect(await box.locator('li').allTextContents()).toEqual(['d.txt → d (çakışma 1).txt']);
    expect(await serious_violations(o.page)).toEqual([]);

    await o.page.getByRole('button', { name: /Hakkında/ }).click();
    await o.page.getByRole('button', { name: /Eşitleme/ }).click();
    await tick(o.page, 0);
    await expect.poll(() => box.locator('li').count()).toBe(4);
  });

  it('lists errors and the files deleted in Tolvu as text', async () => {
    const native = management_native({
      sync_status: sync_view(
        {},
        {
          phase: 'attention',
          errors: [{ path: 'a<b>.txt', message: 'Dosya 512 MiB sınırını aşıyor.' }],
          remoteDeleted: ['eski/<script>.js', 'z.txt'],
        },
      ),
    });
    const o = await open(native);
    const errors = o.page.getByRole('region', { name: 'Hatalar' });
    await errors.waitFor();
    expect(await errors.locator('li').allTextContents()).toEqual(['a<b>.txt: Dosya 512 MiB sınırını aşıyor.']);
    expect(await errors.getByRole('button').textContent()).toBe('Yeniden dene');
    const remote = o.page.getByRole('region', { name: "Tolvu'da silinen dosyalar" });
    expect(await remote.locator('p.muted').textContent()).toBe('Bilgisayarınızdaki kopya silinmedi.');
    expect(await remote.locator('li').allTextContents()).toEqual(['eski/<script>.js', 'z.txt']);
    expect(
      await o.page.getByRole('region', { name: 'Bilgisayarda silinen dosyalar' }).locator('.empty').textContent(),
    ).toBe('Bilgisayarda silinmiş dosya yok.');
    expect(await serious_violations(o.page)).toEqual([]);
    native.reply('sync_status', sync_view());
    await tick(o.page, 1000);
    await expect.poll(() => remote.locator('.empty').textContent()).toBe("Tolvu'da silinmiş dosya yok.");
    expect(await errors.count()).toBe(0);
  });

  it('deletes ticked files in Tolvu only after the confirmation, in the order ticked', async () => {
    const native = management_native({ sync_status: sync_view({}, { localDeleted: ['a.txt', 'alt/b.txt', 'c.txt'] }) });
    const o = await open(native);
    const local = o.page.getByRole('region', { name: 'Bilgisayarda silinen dosyalar' });
    await local.waitFor();
    expect(await local.locator('p.muted').textContent()).toBe(
      "Bunlar Tolvu'da duruyor; siz seçip onaylamadıkça silinmez.",
    );
    const remove = local.getByRole('button', { name: "Tolvu'dan da sil" });
    expect(await remove.isDisabled()).toBe(true);
    await local.getByRole('checkbox', { name: 'c.txt' }).check();
    await local.getByRole('checkbox', { name: 'alt/b.txt' }).check();
    expect(await serious_violations(o.page)).toEqual([]);

    const questions: string[] = [];
    let accept = false;
    const answer = (dialog: Dialog) => {
      questions.push(dialog.message());
      void (accept ? dialog.accept() : dialog.dismiss());
    };
    o.page.on('dialog', answer);
    try {
      await remove.click();
      expect(questions).toEqual(["Seçilen 2 dosya Tolvu'dan da silinecek:\n\nc.txt\nalt/b.txt\n\nDevam edilsin mi?"]);
      expect(o.calls.some((c) => c.cmd === 'delete_tolvu_files')).toBe(false);
      expect(await local.getByRole('checkbox', { name: 'c.txt' }).isChecked()).toBe(true);
      expect(await local.getByRole('checkbox', { name: 'alt/b.txt' }).isChecked()).toBe(true);

      accept = true;
      await remove.click();
      await expect
        .poll(() => o.calls.filter((c) => c.cmd === 'delete_tolvu_files').map((c) => c.args))
        .toEqual([{ paths: ['c.txt', 'alt/b.txt'], jobId: JOB.id }]);
      await expect.poll(() => local.getByRole('checkbox', { checked: true }).count()).toBe(0);
      expect(await remove.isDisabled()).toBe(true);
    } finally {
      o.page.off('dialog', answer);
    }
  });

  it('leaves a file out of the deletion once the status no longer lists it as deleted here', async () => {
    const native = management_native({ sync_status: sync_view({}, { localDeleted: ['a.txt', 'b.txt'] }) });
    const o = await open(native);
    const local = o.page.getByRole('region', { name: 'Bilgisayarda silinen dosyalar' });
    await local.getByRole('checkbox', { name: 'a.txt' }).check();
    await local.getByRole('checkbox', { name: 'b.txt' }).check();
    native.reply('sync_status', sync_view({}, { localDeleted: ['b.txt'] })); // a.txt came back on this computer
    await tick(o.page, 1000);
    await expect.poll(() => local.getByRole('checkbox').count()).toBe(1);
    const questions: string[] = [];
    const answer = (dialog: Dialog) => {
      questions.push(dialog.message());
      void dialog.accept();
    };
    o.page.on('dialog', answer);
    try {
      await local.getByRole('button', { name: "Tolvu'dan da sil" }).click();
      await expect
        .poll(() => o.calls.filter((c) => c.cmd === 'delete_tolvu_files').map((c) => c.args))
        .toEqual([{ paths: ['b.txt'], jobId: JOB.id }]);
      expect(questions).toEqual(["Seçilen 1 dosya Tolvu'dan da silinecek:\n\nb.txt\n\nDevam edilsin mi?"]);
    } finally {
      o.page.off('dialog', answer);
    }
  });

  it.each(COMMAND_FAILURES)('shows the failure of %s (%s): "%s"', async (_cmd, button, text) => {
    const native = management_native({
      sync_status: sync_view({}, { errors: [{ path: 'e.txt', message: 'Yüklenemedi.' }], localDeleted: ['d.txt'] }),
    });
    native.fail(_cmd, text);
    const o = await open(native);
    await statusCard(o.page).waitFor();
    const accept = (dialog: Dialog) => void dialog.accept();
    o.page.on('dialog', accept);
    try {
      if (_cmd === 'delete_tolvu_files') await o.page.getByRole('checkbox', { name: 'd.txt' }).check();
      await o.page.getByRole('button', { name: button }).click();
      await expect.poll(() => o.page.locator('.content > .stack > [role="alert"]').textContent()).toBe(text);
      // A failed deletion clears the ticks as a successful one does.
      if (_cmd === 'delete_tolvu_files')
        expect(await o.page.getByRole('checkbox', { name: 'd.txt' }).isChecked()).toBe(false);
      await tick(o.page, 1000);
      await statusCard(o.page).waitFor();
    } finally {
      o.page.off('dialog', accept);
    }
  });

  it('shows only the reading line while polls fail, and the status again after', async () => {
    const native = management_native({ sync_status: sync_view({}, { phase: 'idle' }) });
    const o = await open(native);
    await statusCard(o.page).waitFor();
    native.fail('sync_status', 'Durum okunamadı.');
    await tick(o.page, 1000);
    await expect.poll(() => statusCard(o.page).count()).toBe(0);
    expect(await o.page.getByRole('alert').count()).toBe(0);
    expect(await o.page.locator('.content p.muted').last().textContent()).toBe(' Eşitleme durumu okunuyor…');
    native.restore('sync_status');
    await tick(o.page, 1000);
    await statusCard(o.page).waitFor();
  });

  it('starts afresh for another active job: no ticks, conflicts shown again, an old job’s answer ignored', async () => {
    const other = { id: '22222222-2222-4222-8222-222222222222', orderNumber: '3001', customerName: 'Bora' };
    const native = management_native({
      sync_status: sync_view(
        {},
        { localDeleted: ['a.txt'], conflicts: [{ path: 'k.txt', copy: 'k (çakışma).txt', at: '2026-11-05 09-00-00' }] },
      ),
    });
    const o = await open(native);
    await o.page.getByRole('checkbox', { name: 'a.txt' }).check();
    await o.page.getByRole('button', { name: 'Tamam' }).click();

    await rerender(o.page, { ...SHELL, startSection: 'sync', job: other });
    await tick(o.page, 0);
    // The answer still speaks of the old job: the screen waits.
    await expect.poll(() => statusCard(o.page).count()).toBe(0);
    native.reply(
      'sync_status',
      sync_view(
        { jobId: other.id },
        { localDeleted: ['a.txt'], conflicts: [{ path: 'k.txt', copy: 'k (çakışma).txt', at: '2026-11-05 09-00-00' }] },
      ),
    );
    await tick(o.page, 1000);
    await statusCard(o.page).waitFor();
    expect(await statusCard(o.page).locator('.eyebrow').textContent()).toBe('DURUM · 3001');
    expect(await o.page.getByRole('checkbox', { name: 'a.txt' }).isChecked()).toBe(false);
    expect(await o.page.getByRole('button', { name: 'Tamam' }).count()).toBe(1);
  });
});
