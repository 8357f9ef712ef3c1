// Service texts that look like markup are shown as the text they are.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { button, panel_suite, texts, type PanelPage } from './panel-page';
import { FakeService, background_job, order, order_info, panel_state, sync_view, type Json } from './panel-service';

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

describe('hostile service texts', () => {
  it('in the panel state, the transfer boxes and the error line', async () => {
    const service = new FakeService({
      panel_state: () =>
        panel_state({
          companyName: H('company'),
          job: { ...(panel_state().job as Json), notice: H('notice') },
          info: order_info({ itemSummary: H('summary'), status: H('status'), responsible: H('responsible'), currency: H('currency') }),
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
        background_job('b1', H('bgOrder'), { currentFile: H('bgFile'), drained: false, problem: H('bgProblem'), errors: [{ path: H('bgErr'), message: H('bgMsg') }] }),
      ],
      panel_open_folder: () => {
        throw H('folderFailure');
      },
    });
    const p = await open(service);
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
    const service = new FakeService({
      panel_state: () => panel_state({ storageMode: 'network', networkRoot: H('root'), unavailable: H('unavailable'), job: null, info: null, openPicker: true }),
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
    const p = await open(service);
    await shows(p, 'root', 'unavailable', 'doneNo', 'doneCustomer');
    await no_markup(p);

    p.service.set('panel_state', () => panel_state({ storageMode: 'network', networkRoot: H('root') }));
    await p.deliver('panel-open', '');
    await button(p, 'Arşivde ara').click();
    await p.settle();
    p.service.hold('archive_open');
    await p.page.locator('.pick-row').first().click();
    await p.deliver('archive-progress', { done: 0, total: 2, file: H('progressFile') });
    await shows(p, 'doneNo', 'progressFile');
    p.service.release('archive_open');
    await p.settle();
    await shows(p, 'archiveNote');
    await no_markup(p);

    await button(p, 'Geri').click();
    await button(p, 'Değiştir').click();
    await p.settle();
    await shows(p, 'switchMessage');
    await no_markup(p);

    await p.deliver('panel-open', 'downloads');
    await p.page.getByRole('checkbox', { name: 'Tümünü seç' }).check();
    await p.page.getByRole('button', { name: 'Seçilenleri taşı (1)' }).click();
    await shows(p, 'target', 'item');
    await button(p, 'Evet, taşı').click();
    await p.settle();
    expect(await texts(p.page.locator('.result p.error'))).toEqual([`${H('item')}: ${H('moveFailure')}`]);
    await no_markup(p);
    expect(service.args('downloads_move')).toEqual([{ names: [H('item')] }]);
  });
});
