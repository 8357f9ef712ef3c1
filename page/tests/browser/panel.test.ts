// The panel face in Chromium: its views, rules and transfer boxes against a
// scripted native, with the page's clock under the test's control.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { ArgsOf, Events, PanelState, Records } from '../../src/shell/commands';
import { button, panel_suite, text, texts, type PanelPage } from './panel-page';
import {
  JOB,
  OTHER_JOB,
  TENANT,
  fail,
  order,
  order_info,
  order_links,
  panel_job,
  panel_native,
  panel_state,
} from './panel-service';

const open = panel_suite({
  beforeAll,
  afterEach,
  afterAll,
  expectNoProblems: (problems) => expect(problems).toEqual([]),
  distDir: () => inject('distDir'),
});

/** What the panel shows below its header and company card, as one text per block. */
async function body(p: PanelPage): Promise<string[]> {
  return p.page.locator('.panel-page > *:not(.panel-head):not(.storage-head)').allTextContents();
}

const PICKER_TITLE = '.picker .group-title';
const ERROR_LINE = '.panel-page > p.error[role=alert]';

describe('what the body shows', () => {
  const cases: {
    name: string;
    state: PanelState;
    /** The view "panel-open" asks for. */
    open?: Events['panel-open'];
    act?: (p: PanelPage) => Promise<void>;
    expected: (p: PanelPage) => Promise<void>;
  }[] = [
    {
      name: 'panel-open "" with a job: the job view',
      state: panel_state(),
      open: '',
      expected: async (p) => expect(await text(p.page.locator('.identity .job-no'))).toBe('1042'),
    },
    {
      name: 'panel-open "jobs": the picker with a way back',
      state: panel_state(),
      open: 'jobs',
      expected: async (p) => {
        expect(await text(p.page.locator(PICKER_TITLE))).toBe('İŞ DEĞİŞTİR');
        expect(await button(p, 'Vazgeç').count()).toBe(1);
        expect(await text(p.page.locator('.picker .warn'))).toBe(
          'İş değiştirmeden önce açık belgeleri kaydedip kapatın. Y: yeni işe bağlanacak; eski belgeleri Y: üzerinden yeniden kaydetmeyin. Tolvu yüklemeleri arka planda sürer.',
        );
      },
    },
    {
      name: 'panel-open "downloads": the downloads mover',
      state: panel_state(),
      open: 'downloads',
      expected: async (p) => {
        expect(await text(p.page.locator('.downloads-view .group-title'))).toBe('İNDİRİLENLERİ AKTİF İŞE TAŞI');
        expect(p.native.count('downloads_list')).toBe(1);
      },
    },
    {
      name: 'panel-open with any other payload: the job view',
      state: panel_state(),
      act: (p) => p.deliver_unchecked('panel-open', 'mode'),
      expected: async (p) => expect(await p.page.locator('.job-view').count()).toBe(1),
    },
    {
      name: 'no job and a dropped-job notice: the picker opens by itself, without a way back',
      state: panel_state({ job: null, info: null, openPicker: true, unavailable: 'Bu sipariş iptal edilmiş.' }),
      expected: async (p) => {
        expect(await text(p.page.locator(PICKER_TITLE))).toBe('AKTİF İŞ SEÇİN');
        expect(await texts(p.page.locator('.picker [role=alert]'))).toEqual([
          'Aktif iş artık kullanılamıyor: Bu sipariş iptal edilmiş.',
        ]);
        expect(await button(p, 'Vazgeç').count()).toBe(0);
        expect(await p.page.locator('.picker .warn').count()).toBe(0);
      },
    },
    {
      name: 'openPicker without a company and view "downloads": the downloads mover, no picker',
      state: panel_state({ job: null, info: null, openPicker: true, tenantId: null }),
      open: 'downloads',
      expected: async (p) => {
        expect(await p.page.locator('.picker').count()).toBe(0);
        expect(await text(p.page.locator('.downloads-view p.muted'))).toBe('Önce aktif bir iş seçin.');
        expect(p.native.count('downloads_list')).toBe(0);
      },
    },
    {
      name: 'no job and the storage switch asked for: the switch comes before the picker',
      state: panel_state({ job: null, info: null, openPicker: true }),
      act: async (p) => {
        await button(p, 'Değiştir').click();
        await p.settle();
      },
      expected: async (p) => {
        expect(await text(p.page.locator('.mode-view .group-title'))).toBe('DEPOLAMA: AĞ KLASÖRÜ');
        expect(await p.page.locator('.picker').count()).toBe(0);
      },
    },
    {
      name: 'no job, a company and panel-open "downloads": the picker comes before the downloads mover',
      state: panel_state({ job: null, info: null, openPicker: true }),
      open: 'downloads',
      expected: async (p) => {
        expect(await text(p.page.locator(PICKER_TITLE))).toBe('AKTİF İŞ SEÇİN');
        expect(await p.page.locator('.downloads-view').count()).toBe(0);
        expect(p.native.count('downloads_list')).toBe(0);
      },
    },
    {
      name: 'openPicker without a company and no view: nothing below the company card',
      state: panel_state({ job: null, info: null, openPicker: true, tenantId: null }),
      expected: async (p) => {
        expect(await body(p)).toEqual([]);
        expect(await text(p.page.locator('.company-name'))).toBe('Ada Baskı A.Ş.');
      },
    },
  ];

  it.each(cases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const p = await open(
      panel_native({
        panel_state: () => c.state,
        downloads_list: () => ({ folder: '/d', target: '/t', items: [] }),
        storage_switch_check: () => ({ status: 'go', message: null, unsent: 0, sentence: 'S.' }),
      }),
    );
    if (c.open !== undefined) await p.send('panel-open', c.open);
    await c.act?.(p);
    await c.expected(p);
  });

  it('gets the view asked for while its page was still loading, the latest one, from the host', async () => {
    const native = panel_native();
    await native.send('panel-open', 'downloads');
    await native.send('panel-open', 'jobs');
    const p = await open(native);
    expect(await text(p.page.locator(PICKER_TITLE))).toBe('İŞ DEĞİŞTİR');
    // Once the page listens, the host delivers at once and keeps nothing more.
    await p.send('panel-open', '');
    expect(await p.page.locator('.job-view').count()).toBe(1);
    expect(native.count('panel_state')).toBe(3);
  });

  it('shows nothing but the header and the failure before the first panel state', async () => {
    const p = await open(
      panel_native({
        panel_state: fail('Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.'),
      }),
    );
    expect(await p.page.locator('.storage-head').count()).toBe(0);
    expect(await body(p)).toEqual(['Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.']);
    expect(await text(p.page.locator('.panel-title'))).toBe(' AKTİF İŞ KONTROLÜ');
    p.native.reply('panel_state', () => panel_state());
    await p.send('panel-open', '');
    expect(await p.page.locator(ERROR_LINE).count()).toBe(0);
    expect(await p.page.locator('.job-view').count()).toBe(1);
  });

  it('"panel-open" "downloads" replaces the storage switch, "" returns to the job view, "panel-refresh" leaves a view', async () => {
    const p = await open(
      panel_native({
        storage_switch_check: () => ({ status: 'go', message: null, unsent: 0, sentence: 'S.' }),
        downloads_list: () => ({ folder: '/d', target: '/t', items: [] }),
      }),
    );
    await button(p, 'Değiştir').click();
    await p.settle();
    expect(await p.page.locator('.mode-view').count()).toBe(1);
    await p.send('panel-open', 'downloads');
    expect(await p.page.locator('.mode-view').count()).toBe(0);
    expect(await p.page.locator('.downloads-view').count()).toBe(1);
    await p.send('panel-open', '');
    expect(await p.page.locator('.job-view').count()).toBe(1);
    await button(p, 'Arşivde ara').click();
    expect(await p.page.locator('.archive-view').count()).toBe(1);
    await p.send('panel-refresh');
    expect(await p.page.locator('.job-view').count()).toBe(1);
    expect(p.native.count('panel_state')).toBe(4);
  });

  it('shows the offline line under the body and keeps the last state when a reload fails', async () => {
    const p = await open(panel_native({ panel_state: () => panel_state({ offline: true }) }));
    const offline = p.page.getByRole('status').filter({ hasText: 'Sunucuya' });
    expect(await text(offline)).toBe('Sunucuya şu an ulaşılamıyor, son bilgiler gösteriliyor.');
    expect(await offline.getAttribute('class')).toBe('warn');
    p.native.reply('panel_state', fail('Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.'));
    await p.send('panel-refresh');
    expect(await text(p.page.locator(ERROR_LINE))).toBe(
      'Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.',
    );
    expect(await text(p.page.locator('.identity .job-no'))).toBe('1042');
  });
});

describe('header and company card', () => {
  it.each([
    ['Tolvu mode', panel_state(), 'Ada Baskı A.Ş.', '☁ Tolvu'],
    [
      'network mode without a company',
      panel_state({ companyName: null, storageMode: 'network', networkRoot: '\\\\srv\\işler' }),
      '—',
      'Ağ: \\\\srv\\işler',
    ],
  ])('%s', async (_name, state, company, line) => {
    const p = await open(panel_native({ panel_state: () => state }));
    expect(await text(p.page.locator('.company-name'))).toBe(company);
    expect(await text(p.page.locator('.storage-line'))).toBe(line);
    const gear = p.page.getByRole('button', { name: 'Ayarlar', exact: true });
    expect(await gear.getAttribute('title')).toBe('Ayarlar (büyük pencere)');
    expect(await gear.textContent()).toBe('⚙');
  });

  it('closes with "×" and with Escape from any view, and opens the settings and the jobs', async () => {
    const p = await open(panel_native({ downloads_list: () => ({ folder: '/d', target: '/t', items: [] }) }));
    await p.page.getByRole('button', { name: 'Kapat (Esc)' }).click();
    await p.page.keyboard.press('Escape');
    await button(p, '⤓  İndirilenleri aktif işe taşı').click();
    await p.settle();
    await p.page.keyboard.press('Escape');
    expect(await p.page.locator('.downloads-view').count()).toBe(1); // Escape leaves the view as it is
    await p.page.getByRole('button', { name: 'Ayarlar' }).click();
    await button(p, 'Geri').click();
    await button(p, 'Tümünü göster').click();
    await p.settle();
    expect(p.native.count('panel_hide')).toBe(3);
    expect(p.native.count('open_settings')).toBe(1);
    expect(p.native.count('open_jobs')).toBe(1);
  });
});

describe('job view', () => {
  const cases: { name: string; state: PanelState; check: (p: PanelPage) => Promise<void> }[] = [
    {
      name: 'a full summary',
      state: panel_state(),
      check: async (p) => {
        expect(await texts(p.page.locator('.identity > *'))).toEqual(['1042', 'Yılmaz Ltd', '500 adet broşür']);
        expect(await texts(p.page.locator('.card.row > span'))).toEqual([
          'Durum: Processing',
          'Teslim: 05.11.2099',
          'Sorumlu: Ayşe Kaya',
        ]);
        expect(await p.page.locator('.card.row .late').count()).toBe(0);
        expect(await texts(p.page.locator('.balance > *'))).toEqual(['MÜŞTERİ TOPLAM BORCU', '₺1.234,50']);
        expect(await p.page.locator('.drive').getAttribute('class')).toBe('drive ok');
        expect(await text(p.page.locator('.drive'))).toBe('Y: BAĞLI – AKTİF İŞLE EŞLEŞİYOR');
        expect(await p.page.locator('.job-view .note').count()).toBe(0);
        expect(await button(p, '＋  YENİ İŞ').getAttribute('title')).toBe("Paltrex'ta yeni iş");
        for (const name of ['＋  YENİ İŞ', 'Klasör', 'Düzenle', 'Durum', 'İş Değiştir', 'Tahsilat', 'Arşivde ara'])
          expect(await button(p, name).isEnabled()).toBe(true);
        expect(await texts(p.page.locator('.job-view .group-title'))).toEqual([
          'İŞ YÖNETİMİ Tümünü göster',
          'FİNANS VE ARŞİV',
        ]);
      },
    },
    {
      name: 'a delivery date before today (UTC) is late',
      state: panel_state({ info: order_info({ plannedDeliveryDate: '2026-03-09' }) }),
      check: async (p) => expect(await texts(p.page.locator('.card.row .late'))).toEqual(['Teslim: 09.03.2026']),
    },
    {
      name: 'today is not late',
      state: panel_state({ info: order_info({ plannedDeliveryDate: '2026-03-10' }) }),
      check: async (p) => expect(await p.page.locator('.card.row .late').count()).toBe(0),
    },
    {
      name: 'a missing date shows "—" and is not late',
      state: panel_state({ info: order_info({ plannedDeliveryDate: null }) }),
      check: async (p) => {
        expect(await texts(p.page.locator('.card.row > span'))).toContain('Teslim: —');
        expect(await p.page.locator('.card.row .late').count()).toBe(0);
      },
    },
    {
      name: 'financeHidden shows "—" although an amount is present',
      state: panel_state({ info: order_info({ financeHidden: true, customerBalance: 99 }) }),
      check: async (p) => expect(await text(p.page.locator('.balance-value'))).toBe('—'),
    },
    {
      name: 'without a summary: the job’s own number and customer, "—" and the link buttons off',
      state: panel_state({ info: null }),
      check: async (p) => {
        expect(await texts(p.page.locator('.identity > *'))).toEqual(['1042', 'Yılmaz Ltd', '—']);
        expect(await texts(p.page.locator('.card.row > span'))).toEqual(['Durum: —', 'Teslim: —', 'Sorumlu: —']);
        expect(await text(p.page.locator('.balance-value'))).toBe('—');
        for (const name of ['＋  YENİ İŞ', 'Düzenle', 'Durum', 'Tahsilat'])
          expect(await button(p, name).isDisabled()).toBe(true);
        for (const name of ['Klasör', 'İş Değiştir', 'Arşivde ara'])
          expect(await button(p, name).isEnabled()).toBe(true);
        expect(await button(p, '＋  YENİ İŞ').getAttribute('title')).toBe("Adres Paltrex'tan gelmedi");
      },
    },
    {
      name: 'a drive that does not match, without a problem: the letter, no note, no alert',
      state: panel_state({ drive: { letter: 'Y', matches: false, problem: null } }),
      check: async (p) => {
        expect(await text(p.page.locator('.drive'))).toBe('Y: AKTİF İŞLE EŞLEŞMİYOR');
        expect(await p.page.locator('.drive').getAttribute('class')).toBe('drive bad');
        expect(await p.page.locator('.job-view .note').count()).toBe(0);
        expect(await p.page.getByRole('alert').count()).toBe(0);
      },
    },
    {
      name: 'a drive that does not match, with a problem: the problem as an alert',
      state: panel_state({ drive: { letter: 'Y', matches: false, problem: 'Y: başka bir klasöre bağlı.' } }),
      check: async (p) =>
        expect(await texts(p.page.locator('.job-view').getByRole('alert'))).toEqual(['Y: başka bir klasöre bağlı.']),
    },
    {
      name: 'no drive: the note on how to bind it again',
      state: panel_state({ drive: { letter: null, matches: false, problem: null } }),
      check: async (p) => {
        expect(await text(p.page.locator('.drive'))).toBe('SÜRÜCÜ BAĞLI DEĞİL');
        expect(await texts(p.page.locator('.job-view p.note'))).toEqual([
          '"İş Değiştir" ile işi yeniden seçerek sürücüyü bağlayabilirsiniz.',
        ]);
      },
    },
    {
      name: 'data from the order list and a job notice',
      state: panel_state({
        info: order_info({ source: 'records', links: order_links() }),
        job: { ...panel_job(), notice: 'Arşiv kopyaları devralındı.' },
      }),
      check: async (p) => {
        expect(await texts(p.page.locator('.job-view p.note'))).toEqual([
          'Arşiv kopyaları devralındı.',
          'Paltrex özet bilgisi henüz gelmiyor; eksik alanlar "—" ve Paltrex düğmeleri kapalı.',
        ]);
        expect(await p.page.locator('.job-view p.note').first().getAttribute('role')).toBe('status');
        expect(await button(p, 'Düzenle').isDisabled()).toBe(true);
      },
    },
  ];

  it.each(cases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const p = await open(panel_native({ panel_state: () => c.state }));
    await c.check(p);
  });

  it('calls the link and folder commands and puts their failures into the error line', async () => {
    const p = await open(
      panel_native({
        panel_open_link: (args) => {
          if (args.kind === 'collection') return fail("Bu sayfanın adresi Paltrex'tan gelmedi.");
          return null;
        },
        panel_open_folder: fail('Aktif iş yok.'),
      }),
    );
    for (const name of ['＋  YENİ İŞ', 'Düzenle', 'Durum']) await button(p, name).click();
    await p.settle();
    expect(await p.page.locator(ERROR_LINE).count()).toBe(0);
    await button(p, 'Tahsilat').click();
    await p.settle();
    expect(await text(p.page.locator(ERROR_LINE))).toBe("Bu sayfanın adresi Paltrex'tan gelmedi.");
    await button(p, 'Klasör').click();
    await p.settle();
    expect(await texts(p.page.locator(ERROR_LINE))).toEqual(['Aktif iş yok.']);
    expect(p.native.calls_of('panel_open_link').map((a) => a.kind)).toEqual([
      'newOrder',
      'orderDetail',
      'statusChange',
      'collection',
    ]);
    expect(p.native.calls_of('panel_open_folder')).toEqual([{}]);
  });

  it.each([
    ['offers the company’s new order and picks it', 'n1', null, true],
    ['does not offer the new order when it is the active job', JOB, null, false],
    ['does not offer the new order of a reply about another company', 'n1', 'other-company', false],
  ])('%s', async (_name, id, answeredFor, offered) => {
    const p = await open(
      panel_native({
        read_records: (args) => ({
          tenantId: answeredFor ?? args.tenantId,
          customers: [],
          orders: [order('o0', '1000', 'Eski'), order(id, '1077', 'Deniz Ofset', { isNew: true })],
          customersHasMore: false,
          ordersHasMore: false,
        }),
        panel_select_job: () => null,
      }),
    );
    expect(p.native.calls_of('read_records')).toEqual([{ tenantId: TENANT, orderPage: 1 }]);
    const offer = p.page.getByRole('button', { name: /Yeni işi aktif yap/ });
    expect(await offer.count()).toBe(offered ? 1 : 0);
    if (!offered) return;
    expect(await offer.textContent()).toBe('⚡ Yeni işi aktif yap Yeni 1077 · Deniz Ofset');
    expect(await offer.getAttribute('title')).toBe('Son 10 dakikada açtığınız en yeni sipariş');
    await offer.click();
    await p.settle();
    expect(p.native.calls_of('panel_select_job')).toEqual([
      { job: { id: 'n1', orderNumber: '1077', customerName: 'Deniz Ofset' } },
    ]);
    expect(await text(p.page.getByRole('status'))).toBe('Aktif iş açılıyor…');
  });
});

describe('picking a job', () => {
  const orders = [order(JOB, '1042', 'Yılmaz Ltd'), order(OTHER_JOB, '1043', 'Kaya Matbaa')];
  const records = (args: ArgsOf<'read_records'>): Records => ({
    tenantId: args.tenantId,
    customers: [],
    orders,
    customersHasMore: false,
    ordersHasMore: false,
  });

  it('keeps the opening mark after a failed activation until a panel state arrives', async () => {
    const p = await open(panel_native({ read_records: records, panel_select_job: () => null }));
    await button(p, 'İş Değiştir').click();
    await p.settle();
    expect(await p.page.locator('.pick-row').nth(0).isDisabled()).toBe(true); // the active job
    await p.page.locator('.pick-row').nth(1).click();
    await p.settle();
    expect(p.native.calls_of('panel_select_job')).toEqual([
      { job: { id: OTHER_JOB, orderNumber: '1043', customerName: 'Kaya Matbaa' } },
    ]);
    const opening = p.page.getByRole('status').filter({ hasText: 'Aktif iş açılıyor…' });
    expect(await opening.getAttribute('class')).toBe('muted');
    // The main window's activation fails: nothing reaches the panel.
    await p.tick(10_000);
    expect(await opening.count()).toBe(1);
    expect(await p.page.locator('.job-view').count()).toBe(0);
    p.native.reply('panel_state', fail('Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.'));
    await p.send('panel-open', 'downloads');
    expect(await opening.count()).toBe(1);
    p.native.reply('panel_state', () => panel_state());
    await p.send('panel-open', '');
    expect(await opening.count()).toBe(0);
    expect(await p.page.locator('.job-view').count()).toBe(1);
  });

  it('puts a failed pick into the error line and keeps the picker; "Vazgeç" goes back', async () => {
    const p = await open(
      panel_native({
        read_records: records,
        panel_select_job: fail('İş değiştirilemedi.'),
      }),
    );
    await p.send('panel-open', 'jobs');
    await p.page.locator('.pick-row').nth(1).click();
    await p.settle();
    expect(await text(p.page.locator(ERROR_LINE))).toBe('İş değiştirilemedi.');
    expect(await p.page.locator('.picker').count()).toBe(1);
    await button(p, 'Vazgeç').click();
    expect(await p.page.locator('.job-view').count()).toBe(1);
  });
});

describe('styles', () => {
  it('draws the panel with the sizes and colours of its classes', async () => {
    const p = await open(
      panel_native({
        panel_state: () =>
          panel_state({
            offline: true,
            info: order_info({ plannedDeliveryDate: '2026-03-09', links: order_links() }),
          }),
        panel_open_folder: fail('Aktif iş yok.'),
      }),
    );
    await button(p, 'Klasör').click();
    await p.settle();
    const style = (selector: string, property: string) =>
      p.page
        .locator(selector)
        .first()
        .evaluate((el, name) => getComputedStyle(el).getPropertyValue(name), property);
    const expected: [string, string, string | RegExp][] = [
      ['body', 'overflow-y', 'hidden'],
      ['.panel-page', 'row-gap', '8px'],
      ['.panel-page', 'padding', '12px 14px'],
      ['.panel-page', 'border-top-width', '1px'],
      ['.panel-page', 'overflow-y', 'auto'],
      ['body', 'background-color', 'rgb(15, 28, 46)'],
      ['.card.identity', 'background-color', 'rgb(23, 42, 66)'],
      ['.card.identity', 'border-radius', '8px'],
      ['.card.identity', 'padding', '9px 12px'],
      ['.panel-title .dot', 'background-color', 'rgb(185, 133, 82)'],
      ['button.close', 'font-size', '20px'],
      ['button.close', 'color', 'rgb(159, 176, 198)'],
      ['button.link', 'color', 'rgb(138, 185, 255)'],
      ['button.link', 'text-decoration-line', 'underline'],
      ['button.link', 'border-top-style', 'none'],
      ['.grid4', 'grid-template-columns', /^(\S+ ){3}\S+$/],
      ['.grid4', 'column-gap', '6px'],
      ['.job-view > .grid2', 'grid-template-columns', /^\S+ \S+$/],
      ['.grid4 button', 'background-color', 'rgb(29, 61, 99)'],
      ['.grid4 button', 'color', 'rgb(255, 255, 255)'],
      ['.grid4 .sym', 'color', 'rgb(185, 133, 82)'],
      ['.grid4 .sym', 'font-size', '17px'],
      ['button.wide.primary', 'background-color', 'rgb(47, 95, 147)'],
      ['button.wide.primary', 'border-top-color', 'rgb(138, 185, 255)'],
      ['button.wide.primary', 'font-weight', '700'],
      ['button.wide.primary', 'opacity', '0.45'],
      ['button.wide.secondary-btn', 'background-color', 'rgba(0, 0, 0, 0)'],
      ['.job-view .group-title', 'font-size', '11px'],
      ['.job-view .group-title', 'color', 'rgb(159, 176, 198)'],
      ['.identity .job-no', 'font-size', '17px'],
      ['.identity .job-no', 'font-weight', '700'],
      ['.identity .customer', 'font-size', '14px'],
      ['.card.row .late b', 'color', 'rgb(255, 179, 168)'],
      ['.balance-title', 'font-size', '11px'],
      ['.balance-value', 'font-size', '19px'],
      ['.balance-value', 'color', 'rgb(233, 183, 127)'],
      ['.drive', 'text-align', 'center'],
      ['.drive', 'font-size', '12px'],
      ['.drive.ok', 'color', 'rgb(127, 224, 168)'],
      ['details.sync-mini', 'font-size', '12px'],
      ['.panel-page > p.warn', 'color', 'rgb(246, 211, 101)'],
      ['.panel-page > p.warn', 'font-size', '13px'],
      ['.panel-page > p.error', 'color', 'rgb(255, 193, 188)'],
      ['.panel-page > p.error', 'font-size', '13px'],
    ];
    for (const [selector, property, value] of expected) {
      const actual = await style(selector, property);
      if (value instanceof RegExp) expect(actual, `${selector} ${property}`).toMatch(value);
      else expect(actual, `${selector} ${property}`).toBe(value);
    }
    // A drive that does not match is drawn in the light red.
    await p.page.locator('.drive').evaluate((el) => el.setAttribute('class', 'drive bad'));
    expect(await style('.drive', 'color')).toBe('rgb(255, 179, 168)');
  });
});
