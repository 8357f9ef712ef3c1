// The panel's transfer boxes in Chromium: polling under a fake clock, the
// speed rule, every state line, and the network diagnosis.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { ActiveSyncView, SyncStatus } from '../../src/shell/commands';
import { button, panel_suite, text, texts, type PanelPage } from './panel-page';
import {
  JOB,
  OTHER_JOB,
  TENANT,
  background_job,
  fail,
  panel_job,
  panel_native,
  panel_state,
  sync_view,
} from './panel-service';

const open = panel_suite({
  beforeAll,
  afterEach,
  afterAll,
  expectNoProblems: (problems) => expect(problems).toEqual([]),
  distDir: () => inject('distDir'),
});

const SYNC = '.job-view details.sync-mini >> nth=0';
const BACKGROUND = '.job-view details.sync-mini >> nth=1';

async function summary(p: PanelPage, box = SYNC): Promise<string | null> {
  return text(p.page.locator(box).locator('summary'));
}

async function open_box(p: PanelPage, box = SYNC): Promise<void> {
  await p.page.locator(box).locator('summary').click();
}

describe('TransferStatusBox', () => {
  const cases: {
    name: string;
    status: Partial<SyncStatus>;
    view?: Partial<ActiveSyncView>;
    summary: string;
    detail?: string[];
    buttons?: [string, boolean][];
  }[] = [
    {
      name: 'no files: up to date',
      status: {},
      summary: '☁ Güncel 0 bekleyen · 0 hata',
      detail: [
        'Hız, son ölçüm aralığındaki dosya baytlarından hesaplanır.',
        'Duraklatma yeni yüklemeleri durdurur; süren aktarım tamamlanır. İzleme ve indirme devam eder.',
      ],
      buttons: [
        ['Yüklemeyi duraklat', true],
        ['Hataları yeniden dene', false],
      ],
    },
    {
      name: 'one file uploading',
      status: { phase: 'syncing', uploading: 'Teklif/kapak.pdf', pending: ['Teklif/kapak.pdf'] },
      summary: '☁ Yükleniyor 1 bekleyen · 0 hata Teklif/kapak.pdf ↑ Hız ölçülüyor…',
    },
    {
      name: 'a file downloading',
      status: { phase: 'downloading', currentFile: 'Gelen/plan.dwg', downloadDone: 2, downloadTotal: 7 },
      summary: '☁ İndiriliyor 0 bekleyen · 0 hata ↓ Hız ölçülüyor…',
      detail: [
        'Hız, son ölçüm aralığındaki dosya baytlarından hesaplanır.',
        'İndirilen: Gelen/plan.dwg · 2/7 dosya',
        'Duraklatma yeni yüklemeleri durdurur; süren aktarım tamamlanır. İzleme ve indirme devam eder.',
      ],
    },
    {
      name: 'a scan in progress',
      status: { phase: 'idle', scanning: true },
      summary: '☁ Dosyalar kontrol ediliyor… 0 bekleyen · 0 hata',
    },
    {
      name: 'a requested scan not yet done',
      status: { phase: 'idle', requestedScan: 3, completedScan: 2 },
      summary: '☁ Dosyalar kontrol ediliyor… 0 bekleyen · 0 hata',
    },
    {
      name: 'phase "network" has no word of its own',
      status: { phase: 'network' },
      summary: '☁ Durum kontrol ediliyor… 0 bekleyen · 0 hata',
    },
    { name: 'phase "offline"', status: { phase: 'offline' }, summary: '☁ Tolvu’a ulaşılamıyor 0 bekleyen · 0 hata' },
    {
      name: 'many files waiting, failed and in conflict, some deleted',
      status: {
        phase: 'attention',
        pending: ['a.txt', 'b.txt', 'c.txt'],
        errors: [
          { path: 'büyük.mov', message: "Dosya 512 MiB'den büyük." },
          { path: 'x.pdf', message: 'Dosya yerelde okunamadı veya yazılamadı.' },
        ],
        conflicts: [{ path: 'teklif.docx', copy: 'teklif (çakışma ayse 2026-03-10).docx', at: '2026-03-10T08:00:00Z' }],
        remoteDeleted: ['eski.txt'],
      },
      summary: '☁ Yüklenemeyen dosyalar var 3 bekleyen · 2 hata',
      detail: [
        'Hız, son ölçüm aralığındaki dosya baytlarından hesaplanır.',
        'Duraklatma yeni yüklemeleri durdurur; süren aktarım tamamlanır. İzleme ve indirme devam eder.',
        'Bekleyen dosyalar',
        'Dosya değişimi bitince veya kilidi kalkınca yeniden denenir.',
        'a.txt',
        'b.txt',
        'c.txt',
        'Eşitleme hataları',
        "büyük.movDosya 512 MiB'den büyük.",
        'x.pdfDosya yerelde okunamadı veya yazılamadı.',
        'Çakışma kopyaları',
        'teklif.docx → teklif (çakışma ayse 2026-03-10).docx',
        'Silinen dosyaların ayrıntıları yönetim penceresindeki Eşitleme bölümünde.',
      ],
      buttons: [
        ['Yüklemeyi duraklat', true],
        ['Hataları yeniden dene', true],
      ],
    },
    {
      name: 'paused with an error',
      status: { phase: 'paused', errors: [{ path: 'a', message: 'b' }] },
      view: { paused: true },
      summary: '☁ Yükleme duraklatıldı 0 bekleyen · 1 hata',
      buttons: [
        ['Devam et', true],
        ['Devam et ve hataları dene', true],
      ],
    },
    {
      name: 'stopped by a fatal failure',
      status: {
        phase: 'error',
        problem: 'Oturum sona erdi. Yeniden giriş yapın.',
        errors: [{ path: 'a', message: 'b' }],
      },
      summary: '☁ Eşitleme durdu 0 bekleyen · 1 hata',
      detail: [
        'Hız, son ölçüm aralığındaki dosya baytlarından hesaplanır.',
        'Oturum sona erdi. Yeniden giriş yapın.',
        'Sorunu giderdikten sonra işi yeniden aktif seçin.',
        'Duraklatma yeni yüklemeleri durdurur; süren aktarım tamamlanır. İzleme ve indirme devam eder.',
        'Eşitleme hataları',
        'ab',
      ],
      buttons: [
        ['Yüklemeyi duraklat', false],
        ['Hataları yeniden dene', false],
      ],
    },
    {
      name: 'an answer for another job',
      status: { pending: ['a'] },
      view: { jobId: OTHER_JOB },
      summary: '☁ Yükleme durumu okunuyor…',
      detail: [],
    },
    {
      name: 'an answer in another mode',
      status: {},
      view: { mode: 'network' },
      summary: '☁ Yükleme durumu okunuyor…',
      detail: [],
    },
    { name: 'no active job', status: {}, view: undefined, summary: '☁ Yükleme durumu okunuyor…', detail: [] },
  ];

  it.each(cases.map((c) => [c.name, c] as const))('%s', async (name, c) => {
    const reply = name === 'no active job' ? null : sync_view(c.status, c.view);
    const p = await open(panel_native({ sync_status: () => reply }));
    // The answer is drawn in a task of its own after it arrives, which a busy machine may run a
    // moment after the calls have settled.
    await expect.poll(() => summary(p)).toBe(c.summary);
    await open_box(p);
    // Read again once the click has been drawn, so an answer that must change nothing had its
    // chance to.
    expect(await summary(p)).toBe(c.summary);
    const detail = p.page.locator(SYNC).locator('.sync-detail');
    if (c.detail) {
      const lines = await detail
        .locator('p, li')
        .evaluateAll((nodes) => nodes.filter((node) => !node.querySelector('p, li')).map((node) => node.textContent));
      expect(lines).toEqual(c.detail);
    }
    for (const [label, enabled] of c.buttons ?? [])
      expect(await detail.getByRole('button', { name: label, exact: true }).isEnabled()).toBe(enabled);
  });

  it('shows the last sync time in Turkish', async () => {
    const p = await open(panel_native({ sync_status: () => sync_view({ lastSync: '2026-03-10T08:59:30Z' }) }));
    await open_box(p);
    const expected = await p.page.evaluate(() => new Date('2026-03-10T08:59:30Z').toLocaleString('tr-TR'));
    expect(await text(p.page.locator(SYNC).locator('p', { hasText: 'Son kontrol' }))).toBe(`Son kontrol: ${expected}`);
  });

  it('measures the speed from the byte counter between answers', async () => {
    let bytes = 1000;
    let jobId = JOB;
    const native = panel_native({
      sync_status: () => sync_view({ phase: 'syncing', uploading: 'a.mov', transferredBytes: bytes }, { jobId }),
    });
    const p = await open(native);
    const speed = p.page.locator(SYNC).locator('.sync-speed');
    expect(await text(speed)).toBe(' ↑ Hız ölçülüyor…');

    // The next answer arrives 2,000 ms after the first: 3,000,000 bytes in 2 s.
    native.hold('sync_status');
    await p.tick(1000);
    bytes += 3_000_000;
    await p.tick(1000);
    native.release('sync_status');
    await p.settle();
    expect(await text(speed)).toBe(' ↑ 1.4 MiB/sn');

    bytes -= 2_000_000; // the job's sync was made anew
    await p.tick(1000);
    expect(await text(speed)).toBe(' ↑ Hız ölçülüyor…');

    bytes += 512_000;
    await p.tick(1000);
    expect(await text(speed)).toBe(' ↑ 500 KiB/sn');

    jobId = OTHER_JOB; // an answer for another job forgets the sample
    await p.tick(1000);
    expect(await summary(p)).toBe('☁ Yükleme durumu okunuyor…');
    jobId = JOB;
    bytes += 512_000;
    await p.tick(1000);
    expect(await text(speed)).toBe(' ↑ Hız ölçülüyor…');
  });

  it('shows a failed poll, forgets the view, and goes on polling', async () => {
    let failing = true;
    const p = await open(
      panel_native({
        sync_status: () => {
          if (failing) return fail('Eşitleme durumu okunamadı.');
          return sync_view();
        },
      }),
    );
    expect(await summary(p)).toBe('☁ Yükleme durumu okunuyor…');
    await open_box(p);
    expect(await texts(p.page.locator(SYNC).getByRole('alert'))).toEqual(['Eşitleme durumu okunamadı.']);
    failing = false;
    await p.tick(1000);
    expect(await summary(p)).toBe('☁ Güncel 0 bekleyen · 0 hata');
    expect(await p.page.locator(SYNC).getByRole('alert').count()).toBe(0);
  });

  it('pauses, retries, and shows a failed button call until the next one starts', async () => {
    let paused = false;
    const native = panel_native({
      sync_status: () => sync_view({ errors: [{ path: 'a', message: 'b' }] }, { paused }),
      set_sync_paused: (args) => {
        paused = args.paused as boolean;
        return null;
      },
      retry_sync_errors: fail('Önce giriş ve aktif iş adımlarını tamamlayın.'),
    });
    const p = await open(native);
    await open_box(p);
    const box = p.page.locator(SYNC);
    native.hold('set_sync_paused');
    await box.getByRole('button', { name: 'Yüklemeyi duraklat' }).click();
    await p.settle();
    expect(await box.getByRole('button', { name: 'Yüklemeyi duraklat' }).isDisabled()).toBe(true);
    expect(await box.getByRole('button', { name: 'Hataları yeniden dene' }).isDisabled()).toBe(true);
    native.release('set_sync_paused');
    await p.tick(1000); // the outcome arrives with the next poll
    expect(native.calls_of('set_sync_paused')).toEqual([{ paused: true, jobId: JOB }]);
    await box.getByRole('button', { name: 'Devam et ve hataları dene' }).click();
    await p.settle();
    expect(native.calls_of('retry_sync_errors')).toEqual([{ jobId: JOB }]);
    expect(await texts(box.getByRole('alert'))).toEqual(['Önce giriş ve aktif iş adımlarını tamamlayın.']);
    await box.getByRole('button', { name: 'Devam et', exact: true }).click();
    await p.settle();
    expect(await box.getByRole('alert').count()).toBe(0);
    expect(native.calls_of('set_sync_paused')).toEqual([
      { paused: true, jobId: JOB },
      { paused: false, jobId: JOB },
    ]);
  });
});

// A pass that failed leaves its requested scan open (requestedScan above completedScan): between
// passes the boxes name the problem; while the next pass runs they say files are being checked.
describe('after a failed pass', () => {
  const failures: [phase: SyncStatus['phase'], problem: string, word: string, background: string][] = [
    [
      'offline',
      'Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek.',
      'Tolvu’a ulaşılamıyor',
      'Tolvu’a ulaşılamıyor',
    ],
    ['offline', 'Tolvu dosyayı kabul etmedi (kota).', 'Tolvu’a ulaşılamıyor', 'Tolvu’a ulaşılamıyor'],
    ['error', 'Oturum sona erdi. Yeniden giriş yapın.', 'Eşitleme durdu', 'Eşitleme durdu; işi yeniden aktif seçin'],
    ['attention', 'Dosya yerelde okunamadı veya yazılamadı.', 'Yüklenemeyen dosyalar var', 'Yüklenemeyen dosyalar var'],
  ];
  const cases = failures.flatMap(([phase, problem, word, background]) => [
    { phase, problem, scanning: false, summary: `☁ ${word} 1 bekleyen · 0 hata`, state: background },
    {
      phase,
      problem,
      scanning: true,
      summary: '☁ Dosyalar kontrol ediliyor… 1 bekleyen · 0 hata',
      state: phase === 'error' ? background : 'Eşitleme kontrol ediliyor…',
    },
  ]);

  it.each(cases.map((c) => [`${c.phase} (${c.problem}), scanning ${c.scanning}`, c] as const))(
    '%s',
    async (_name, c) => {
      const status: Partial<SyncStatus> = {
        phase: c.phase,
        problem: c.problem,
        scanning: c.scanning,
        requestedScan: 4,
        completedScan: 3,
        drained: false,
        pending: ['a.txt'],
      };
      const p = await open(
        panel_native({
          sync_status: () => sync_view(status),
          background_sync_status: () => [background_job('0b7e9d52-1111-4111-8111-000000000301', '3001', status)],
        }),
      );
      expect(await summary(p)).toBe(c.summary);
      await open_box(p);
      expect(await texts(p.page.locator(SYNC).locator('p.error'))).toEqual([c.problem]);
      await open_box(p, BACKGROUND);
      expect(await text(p.page.locator(BACKGROUND).locator('.bg-state'))).toBe(c.state);
    },
  );
});

describe('polling limits', () => {
  it('never has two requests of one box in flight, and polls 1,000 ms after each answer', async () => {
    const native = panel_native();
    const p = await open(native);
    expect(native.count('sync_status')).toBe(1);
    native.hold('sync_status');
    native.hold('background_sync_status');
    await p.tick(1000);
    expect([native.count('sync_status'), native.count('background_sync_status')]).toEqual([2, 2]);
    await p.tick(5000);
    expect([native.count('sync_status'), native.count('background_sync_status')]).toEqual([2, 2]);
    native.release('sync_status');
    native.release('background_sync_status');
    await p.settle();
    await p.tick(999);
    expect(native.count('sync_status')).toBe(2);
    await p.tick(1);
    expect(native.count('sync_status')).toBe(3);
    expect(native.most_at_once('sync_status')).toBe(1);
    expect(native.most_at_once('background_sync_status')).toBe(1);
  });

  it('polls at most twice a second in the job view', async () => {
    const native = panel_native();
    const p = await open(native);
    const polls = () => native.count('sync_status') + native.count('background_sync_status');
    const perSecond: number[] = [];
    for (let second = 0; second < 8; second++) {
      const before = polls();
      for (let step = 0; step < 10; step++) await p.tick(100);
      perSecond.push(polls() - before);
    }
    expect(perSecond).toEqual(Array(8).fill(2));
    expect((['sync_status', 'background_sync_status'] as const).map((cmd) => native.most_at_once(cmd))).toEqual([1, 1]);
  });

  it('polls not at all while the panel window is hidden, and at once when it is shown again', async () => {
    let bytes = 1000;
    const native = panel_native({
      sync_status: () => sync_view({ phase: 'syncing', uploading: 'a.mov', transferredBytes: bytes }),
      background_sync_status: () => [background_job('BG', '7', { uploading: 'b.mov', transferredBytes: bytes })],
    });
    const p = await open(native);
    const polls = () => [native.count('sync_status'), native.count('background_sync_status')];
    // The host hides the panel instead of closing it; the page sees it as the document's visibility.
    const setShown = async (shown: boolean) => {
      await p.page.evaluate((visible) => {
        Object.defineProperty(document, 'visibilityState', {
          configurable: true,
          get: () => (visible ? 'visible' : 'hidden'),
        });
        document.dispatchEvent(new Event('visibilitychange'));
      }, shown);
      await p.settle();
    };
    await p.tick(1000);
    expect(polls()).toEqual([2, 2]);

    await setShown(false);
    await p.tick(1000); // the run already due finds the window hidden and waits
    for (let second = 0; second < 30; second++) await p.tick(1000);
    expect(polls()).toEqual([2, 2]);

    bytes += 60_000_000;
    await setShown(true);
    await expect.poll(polls).toEqual([3, 3]); // at once: the clock has not moved
    // Bytes moved while nobody looked are no speed of the last second.
    await expect.poll(() => text(p.page.locator(SYNC).locator('.sync-speed'))).toBe(' ↑ Hız ölçülüyor…');
    bytes += 1_048_576;
    await p.tick(1000);
    expect(polls()).toEqual([4, 4]);
    expect(await text(p.page.locator(SYNC).locator('.sync-speed'))).toBe(' ↑ 1.0 MiB/sn');
    expect((['sync_status', 'background_sync_status'] as const).map((cmd) => native.most_at_once(cmd))).toEqual([1, 1]);
  });

  it('drops a late answer and polls no more once the job view is left', async () => {
    const native = panel_native({
      downloads_list: () => ({ folder: '/d', target: '/t', items: [] }),
      sync_status: () => sync_view({ phase: 'attention', errors: [{ path: 'p', message: 'm' }] }),
    });
    const p = await open(native);
    native.hold('sync_status');
    await p.tick(1000);
    await button(p, '⤓  İndirilenleri aktif işe taşı').click();
    await p.settle();
    const counts = [native.count('sync_status'), native.count('background_sync_status')];
    native.release('sync_status');
    await p.tick(5000);
    expect([native.count('sync_status'), native.count('background_sync_status')]).toEqual(counts);
  });

  it('makes the boxes anew for another job: the first answer of the new job yields no speed', async () => {
    let jobId = JOB;
    let bytes = 0;
    const native = panel_native({
      panel_state: () => panel_state({ job: { ...panel_job(), jobId } }),
      sync_status: () => sync_view({ uploading: 'a', transferredBytes: bytes }, { jobId }),
    });
    const p = await open(native);
    await open_box(p);
    jobId = OTHER_JOB;
    bytes = 10_000_000;
    await p.send('panel-refresh');
    await p.tick(0);
    expect(await p.page.locator(SYNC).getAttribute('open')).toBeNull(); // a new box, closed
    expect(native.calls_of('sync_status').length).toBe(2);
    expect(await text(p.page.locator(SYNC).locator('.sync-speed'))).toBe(' ↑ Hız ölçülüyor…');
  });
});

describe('BackgroundJobsBox', () => {
  it.each([
    ['none at all', []],
    ['only jobs of another company', [background_job(OTHER_JOB, '7', {}, { tenantId: 'another' })]],
  ])('is absent with %s', async (_name, jobs) => {
    const p = await open(panel_native({ background_sync_status: () => jobs }));
    await p.tick(1000);
    expect(await p.page.locator('.job-view details.sync-mini').count()).toBe(1);
    expect(await summary(p)).toBe('☁ Güncel 0 bekleyen · 0 hata');
  });

  it('appears with a failing poll: 0 and 0, the explanation and the error only', async () => {
    const p = await open(
      panel_native({
        background_sync_status: fail('Önce firma seçin.'),
      }),
    );
    expect(await summary(p, BACKGROUND)).toBe('Arka plandaki işler 0 bekleyen · 0 tamamlanan');
    await open_box(p, BACKGROUND);
    expect(await texts(p.page.locator(BACKGROUND).locator('.sync-detail > *'))).toEqual([
      'İş değişse de Tolvu yüklemeleri devam eder. Giriş/firma değişiminde veya ağ moduna geçildiğinde bu görevler durur.',
      'Önce firma seçin.',
    ]);
  });

  it('shows each job of the company with its state line, speed and buttons', async () => {
    let bytes = 0;
    const J = (n: number) => `0b7e9d52-1111-4111-8111-00000000010${n}`;
    const native = panel_native({
      background_sync_status: () => [
        background_job(J(1), '2001', {
          uploading: 'a.pdf',
          drained: false,
          pending: ['a.pdf'],
          transferredBytes: bytes,
        }),
        background_job(J(2), '2002', { currentFile: 'b.pdf', drained: false }),
        background_job(J(3), '2003', { drained: false }, { paused: true }),
        background_job(J(4), '2004', {
          phase: 'stopped',
          drained: true,
          problem: 'Bu firmaya erişim yetkiniz yok.',
          errors: [{ path: 'c', message: 'd' }],
        }),
        background_job(J(5), '2005', { drained: true }),
        background_job(J(6), '2006', { drained: true, requestedScan: 2, completedScan: 1 }),
        background_job(J(7), '9999', {}, { tenantId: 'another company' }),
      ],
      background_sync_control: () => null,
    });
    const p = await open(native);
    bytes = 2_097_152;
    await p.tick(1000);
    expect(await summary(p, BACKGROUND)).toBe('Arka plandaki işler 4 bekleyen · 2 tamamlanan');
    await open_box(p, BACKGROUND);
    const cards = p.page.locator(BACKGROUND).locator('.bg-job');
    expect(await cards.locator('b').allTextContents()).toEqual(['2001', '2002', '2003', '2004', '2005', '2006']);
    expect(await cards.locator('.bg-state').allTextContents()).toEqual([
      'Yükleniyor: a.pdf',
      'İndiriliyor: b.pdf',
      'Yükleme duraklatıldı',
      'Eşitleme durdu; işi yeniden aktif seçin',
      'Yüklemeler tamamlandı',
      'Eşitleme kontrol ediliyor…',
    ]);
    // 2 MiB more in the second of the first job; nothing moved for the second.
    expect(await cards.locator('.sync-speed').allTextContents()).toEqual(['2.0 MiB/sn', '0 KiB/sn']);
    const stopped = cards.nth(3);
    expect(await stopped.locator('p.error').textContent()).toBe('Bu firmaya erişim yetkiniz yok.');
    expect(await stopped.locator('li').allTextContents()).toEqual(['c: d']);
    expect(await stopped.getByRole('button', { name: 'Duraklat' }).isDisabled()).toBe(true);
    const paused = cards.nth(2);
    expect(await paused.locator('button').allTextContents()).toEqual(['Devam et', 'Devam et ve hataları dene']);
    expect(await paused.getByRole('button', { name: 'Devam et ve hataları dene' }).isDisabled()).toBe(true); // no errors
    await paused.getByRole('button', { name: 'Devam et', exact: true }).click();
    await p.settle();
    await cards.nth(0).getByRole('button', { name: 'Duraklat' }).click();
    await p.settle();
    expect(native.calls_of('background_sync_control')).toEqual([
      { tenantId: TENANT, jobId: J(3), paused: false, retry: false },
      { tenantId: TENANT, jobId: J(1), paused: true, retry: false },
    ]);
  });

  it('retries a job’s errors and shows a failed call before a poll error', async () => {
    const J1 = '0b7e9d52-1111-4111-8111-000000000201';
    const native = panel_native({
      background_sync_status: () => [background_job(J1, '3001', { errors: [{ path: 'e', message: 'm' }] })],
      background_sync_control: fail('Arka plandaki iş bulunamadı.'),
    });
    const p = await open(native);
    await open_box(p, BACKGROUND);
    await p.page.locator(BACKGROUND).getByRole('button', { name: 'Yeniden dene' }).click();
    await p.settle();
    expect(native.calls_of('background_sync_control')).toEqual([
      { tenantId: TENANT, jobId: J1, paused: null, retry: true },
    ]);
    expect(await texts(p.page.locator(BACKGROUND).getByRole('alert'))).toEqual(['Arka plandaki iş bulunamadı.']);
  });
});

describe('NetworkDiagnosticsBox', () => {
  const network = () =>
    panel_state({ storageMode: 'network', networkRoot: '\\\\srv\\isler', job: { ...panel_job(), mode: 'network' } });
  const BOX = '.job-view details.sync-mini';

  it('measures only on request: access time without the write test', async () => {
    const native = panel_native({
      panel_state: network,
      network_diagnostics: () => ({
        accessMs: 12.345,
        writeBytesPerSecond: null,
        readBytesPerSecond: null,
        bytes: 0,
        checkedAt: '2026-03-10T09:00:00+00:00',
      }),
    });
    const p = await open(native);
    await p.tick(5000);
    expect(
      native.count('sync_status') + native.count('background_sync_status') + native.count('network_diagnostics'),
    ).toBe(0);
    expect(await p.page.locator(BOX).count()).toBe(1);
    expect(await summary(p, BOX)).toBe('Ağ klasörü · Bağlantı tanısı ');
    await open_box(p, BOX);
    native.hold('network_diagnostics');
    await button(p, 'Erişimi ölç').click();
    await p.settle();
    expect(await summary(p, BOX)).toBe('Ağ klasörü · Bağlantı tanısı Ölçülüyor…');
    expect(await text(p.page.locator(BOX).getByRole('status'))).toBe(
      'Ölçülüyor… Ağ yanıtı bekleniyor; yeni test başlatılamaz.',
    );
    expect(await button(p, 'Okuma/yazma hız testi').isDisabled()).toBe(true);
    native.release('network_diagnostics');
    await p.settle();
    expect(native.calls_of('network_diagnostics')).toEqual([{ tenantId: TENANT, jobId: JOB, write: false }]);
    expect(await summary(p, BOX)).toBe('Ağ klasörü · Bağlantı tanısı 12.3 ms');
    const when = await p.page.evaluate(() => new Date('2026-03-10T09:00:00+00:00').toLocaleString('tr-TR'));
    expect(await texts(p.page.locator(BOX).locator('[role=status] p'))).toEqual([
      'Klasör erişimi: 12.3 ms (3 ölçümün ortanca değeri)',
      `Ölçüm: ${when}`,
    ]);
  });

  it('runs the write test after its confirmation, and shows a refusal as an error', async () => {
    let refuse = false;
    const native = panel_native({
      panel_state: network,
      network_diagnostics: () => {
        if (refuse) return fail('Bağlantı tanısı zaten sürüyor; tamamlanmasını bekleyin.');
        return {
          accessMs: 3,
          writeBytesPerSecond: 10485760,
          readBytesPerSecond: 20971520,
          bytes: 8388608,
          checkedAt: '2026-03-10T09:00:00+00:00',
        };
      },
    });
    const p = await open(native);
    await open_box(p, BOX);
    await button(p, 'Okuma/yazma hız testi').click();
    expect(await text(p.page.locator(BOX).locator('.confirm'))).toBe(
      'Aktif iş klasöründe benzersiz bir geçici test klasörü açılacak; 8 MiB rastgele veri yazılıp okunacak ve test dosyası ile klasörü temizlenecek. İş dosyaları kullanılmaz. Test sırasında ağ trafiği oluşur.',
    );
    await button(p, 'Vazgeç').click();
    expect(await p.page.locator(BOX).locator('.confirm').count()).toBe(0);
    await button(p, 'Okuma/yazma hız testi').click();
    await button(p, 'Hız testini başlat').click();
    await p.settle();
    expect(native.calls_of('network_diagnostics')).toEqual([{ tenantId: TENANT, jobId: JOB, write: true }]);
    expect(await summary(p, BOX)).toBe('Ağ klasörü · Bağlantı tanısı 3.0 ms · ↑ 10.0 MiB/sn · ↓ 20.0 MiB/sn');
    const lines = await texts(p.page.locator(BOX).locator('[role=status] p'));
    expect(lines.slice(0, 3)).toEqual([
      'Klasör erişimi: 3.0 ms (3 ölçümün ortanca değeri)',
      'Yazma: 10.0 MiB/sn',
      'Okuma: 20.0 MiB/sn',
    ]);
    expect(lines[3]).toMatch(/^Ölçüm: .* · 8 MiB test verisi temizlendi$/);
    expect(await p.page.locator(BOX).locator('.confirm').count()).toBe(0);
    refuse = true;
    await button(p, 'Erişimi ölç').click();
    await p.settle();
    expect(await texts(p.page.locator(BOX).getByRole('alert'))).toEqual([
      'Bağlantı tanısı zaten sürüyor; tamamlanmasını bekleyin.',
    ]);
    expect(await p.page.locator(BOX).locator('[role=status]').count()).toBe(0);
    expect(await summary(p, BOX)).toBe('Ağ klasörü · Bağlantı tanısı ');
  });
});
