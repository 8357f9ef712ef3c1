// Service texts that look like markup are shown as the text they are, and
// every view passes the accessibility check.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { serious_violations } from './axe';
import type { ScriptedNative } from '../../src/test/native';
import { button, panel_suite, texts, type PanelPage } from './panel-page';
import {
  background_job,
  fail,
  order,
  order_info,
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

/** A text that would add an element, run a handler and decode an entity if it were read as markup. */
const H = (tag: string) => `<img src="x" onerror="window.__ran='${tag}'"><b>${tag}</b>&amp;&#x27;`;

async function no_markup(p: PanelPage): Promise<void> {
  expect(await p.page.locator('img').count()).toBe(0);
  expect(await p.page.evaluate(() => (window as unknown as { __ran?: string }).__ran)).toBeUndefined();
}

/** The page's text holds each tag's text whole: not decoded, not turned into elements. */
async function shows(p: PanelPage, ...tags: string[]): Promise<void> {
  const all = await p.page.locator('.panel-page').textContent();
  for (const tag of tags) expect(all, tag).toContain(H(tag));
}

describe('hostile native texts', () => {
  it('in the panel state, the transfer boxes and the error line', async () => {
    const native = panel_native({
      panel_state: () =>
        panel_state({
          companyName: H('company'),
          job: { ...panel_job(), notice: H('notice') },
          info: order_info({
            itemSummary: H('summary'),
            status: H('status'),
            responsible: H('responsible'),
            currency: H('currency'),
          }),
          drive: { letter: H('letter'), matches: false, problem: H('problem') },
        }),
      read_records: (args) => ({
        tenantId: args.tenantId,
        customers: [],
        orders: [order('n', H('orderNo'), H('customer'), { isNew: true })],
        customersHasMore: false,
        ordersHasMore: false,
      }),
      sync_status: () =>
        sync_view({
          phase: 'attention',
          uploading: H('uploading'),
          pending: [H('pending')],
          errors: [{ path: H('errPath'), message: H('errMessage') }],
          conflicts: [{ path: H('conflict'), copy: H('copy'), at: '' }],
          problem: H('syncProblem'),
        }),
      background_sync_status: () => [
        background_job('b1', H('bgOrder'), {
          currentFile: H('bgFile'),
          drained: false,
          problem: H('bgProblem'),
          errors: [{ path: H('bgErr'), message: H('bgMsg') }],
        }),
      ],
      panel_open_folder: fail(H('folderFailure')),
    });
    const p = await open(native);
    await p.tick(1000);
    for (const summary of await p.page.locator('details.sync-mini > summary').all()) await summary.click();
    await button(p, 'Klasör').click();
    await p.settle();
    await shows(p, 'company', 'notice', 'summary', 'status', 'responsible', 'letter', 'problem', 'orderNo', 'customer');
    await shows(p, 'uploading', 'pending', 'errPath', 'errMessage', 'conflict', 'copy', 'syncProblem');
    await shows(p, 'bgOrder', 'bgFile', 'bgProblem', 'bgErr', 'bgMsg', 'folderFailure');
    await no_markup(p);
  });

  it('in the views: picker notice, archive, storage switch and downloads', async () => {
    const native = panel_native({
      panel_state: () =>
        panel_state({
          storageMode: 'network',
          networkRoot: H('root'),
          unavailable: H('unavailable'),
          job: null,
          info: null,
          openPicker: true,
        }),
      read_records: (args) => ({
        tenantId: args.tenantId,
        customers: [],
        orders: [order('d', H('doneNo'), H('doneCustomer'), { status: 'Completed' })],
        customersHasMore: false,
        ordersHasMore: false,
      }),
      archive_open: () => ({ folder: 'f', downloaded: 1, note: H('archiveNote') }),
      storage_switch_check: () => ({ status: 'needsSettings', message: H('switchMessage'), unsent: 0, sentence: '' }),
      downloads_list: () => ({ folder: 'f', target: H('target'), items: [{ name: H('item'), isDir: true, size: 1 }] }),
      downloads_move: () => ({ moved: [], failed: [[H('item'), H('moveFailure')]] }),
    });
    const p = await open(native);
    await shows(p, 'root', 'unavailable', 'doneNo', 'doneCustomer');
    await no_markup(p);

    p.native.reply('panel_state', () => panel_state({ storageMode: 'network', networkRoot: H('root') }));
    await p.send('panel-open', '');
    await button(p, 'Arşivde ara').click();
    await p.settle();
    p.native.hold('archive_open');
    await p.page.locator('.pick-row').first().click();
    await p.send('archive-progress', { done: 0, total: 2, file: H('progressFile') });
    await shows(p, 'doneNo', 'progressFile');
    p.native.release('archive_open');
    await p.settle();
    await shows(p, 'archiveNote');
    await no_markup(p);

    await button(p, 'Geri').click();
    await button(p, 'Değiştir').click();
    await p.settle();
    await shows(p, 'switchMessage');
    await no_markup(p);

    await p.send('panel-open', 'downloads');
    await p.page.getByRole('checkbox', { name: 'Tümünü seç' }).check();
    await p.page.getByRole('button', { name: 'Seçilenleri taşı (1)' }).click();
    await shows(p, 'target', 'item');
    await button(p, 'Evet, taşı').click();
    await p.settle();
    expect(await texts(p.page.locator('.result p.error'))).toEqual([`${H('item')}: ${H('moveFailure')}`]);
    await no_markup(p);
    expect(native.calls_of('downloads_move')).toEqual([{ names: [H('item')] }]);
  });
});

describe('accessibility', () => {
  const network = () =>
    panel_state({ storageMode: 'network', networkRoot: '\\\\srv\\isler', job: { ...panel_job(), mode: 'network' } });
  const views: { name: string; native: () => ScriptedNative; show: (p: PanelPage) => Promise<void> }[] = [
    {
      name: 'job view with both sync boxes open',
      native: () =>
        panel_native({
          sync_status: () =>
            sync_view({
              phase: 'attention',
              uploading: 'a.pdf',
              pending: ['a.pdf'],
              errors: [{ path: 'x', message: 'y' }],
            }),
          background_sync_status: () => [background_job('b1', '2001', { drained: false, pending: ['p'] })],
          read_records: (args) => ({
            tenantId: args.tenantId,
            customers: [],
            orders: [order('n', '1077', 'Deniz', { isNew: true })],
            customersHasMore: false,
            ordersHasMore: false,
          }),
        }),
      show: async (p) => {
        await p.tick(1000);
        for (const summary of await p.page.locator('details.sync-mini > summary').all()) await summary.click();
      },
    },
    {
      name: 'job view in network mode with a result',
      native: () =>
        panel_native({
          panel_state: network,
          network_diagnostics: () => ({
            accessMs: 3,
            writeBytesPerSecond: 1,
            readBytesPerSecond: 2,
            bytes: 8388608,
            checkedAt: '2026-03-10T09:00:00+00:00',
          }),
        }),
      show: async (p) => {
        await p.page.locator('details.sync-mini > summary').click();
        await button(p, 'Erişimi ölç').click();
        await p.settle();
        await button(p, 'Okuma/yazma hız testi').click();
      },
    },
    {
      name: 'job picker without a job',
      native: () =>
        panel_native({
          panel_state: () =>
            panel_state({ job: null, info: null, openPicker: true, unavailable: 'Bu sipariş iptal edilmiş.' }),
          read_records: (args) => ({
            tenantId: args.tenantId,
            customers: [],
            orders: [order('o', '1', 'A')],
            customersHasMore: true,
            ordersHasMore: true,
          }),
        }),
      show: async () => undefined,
    },
    {
      name: 'archive search while opening',
      native: () =>
        panel_native({
          read_records: (args) => ({
            tenantId: args.tenantId,
            customers: [],
            orders: [order('d', '0990', 'Eski', { status: 'Completed' })],
            customersHasMore: false,
            ordersHasMore: false,
          }),
          archive_open: () => ({ folder: '/cache/0990', downloaded: 0, note: null }),
        }),
      show: async (p) => {
        await button(p, 'Arşivde ara').click();
        await p.settle();
        p.native.hold('archive_open');
        await p.page.locator('.pick-row').first().click();
        await p.send('archive-progress', { done: 1, total: 4, file: 'a.pdf' });
      },
    },
    {
      name: 'storage switch asking to wait',
      native: () =>
        panel_native({ storage_switch_check: () => ({ status: 'wait', message: null, unsent: 2, sentence: 'S.' }) }),
      show: async (p) => {
        await button(p, 'Değiştir').click();
        await p.settle();
      },
    },
    {
      name: 'downloads mover with the confirmation and a result',
      native: () =>
        panel_native({
          downloads_list: () => ({
            folder: '/d',
            target: '/t',
            items: [
              { name: 'a.pdf', isDir: false, size: 5 },
              { name: 'klasör', isDir: true, size: 9 },
            ],
          }),
          downloads_move: () => ({ moved: [['a.pdf', 'a (1).pdf']], failed: [['klasör', 'Taşınamadı.']] }),
        }),
      show: async (p) => {
        await p.send('panel-open', 'downloads');
        await p.page.getByRole('checkbox', { name: 'a.pdf' }).check();
        await p.page.getByRole('button', { name: 'Seçilenleri taşı (1)' }).click();
        await button(p, 'Evet, taşı').click();
        await p.settle();
        await p.page.getByRole('checkbox', { name: 'klasör' }).check();
        await p.page.getByRole('button', { name: 'Seçilenleri taşı (1)' }).click();
      },
    },
    {
      name: 'offline with a failed reload and the opening mark',
      native: () =>
        panel_native({
          panel_state: () => panel_state({ offline: true }),
          read_records: (args) => ({
            tenantId: args.tenantId,
            customers: [],
            orders: [order('n', '1077', 'Deniz', { isNew: true })],
            customersHasMore: false,
            ordersHasMore: false,
          }),
          panel_select_job: () => null,
        }),
      show: async (p) => {
        await p.page.getByRole('button', { name: /Yeni işi aktif yap/ }).click();
        p.native.reply('panel_state', fail('Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.'));
        await p.send('panel-refresh');
      },
    },
  ];

  it('reports a violation when there is one, so a pass means something', async () => {
    const p = await open();
    await p.page.evaluate(() => document.querySelector('.panel-head')!.append(document.createElement('button')));
    expect((await serious_violations(p.page)).map((v) => v.id)).toEqual(['button-name']);
  });

  it.each(views.map((v) => [v.name, v] as const))('%s: no serious or critical violation', async (_name, v) => {
    const p = await open(v.native());
    await v.show(p);
    expect(await serious_violations(p.page)).toEqual([]);
  });
});
