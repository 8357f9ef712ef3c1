// The jobs screen and the active job's card in Chromium.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { order } from '../../../src/test/cases';
import { storage_view } from '../../../src/test/replies';
import {
  asked,
  COMPANY,
  fail,
  finish,
  JOB,
  management_native,
  READ_FAILURES,
  serious_violations,
  serving,
  show,
  start,
  sync_view,
  tick,
  type Screens,
} from './service';

/** The table's rows as their cells' texts. */
async function rows(page: Page): Promise<string[][]> {
  return page
    .locator('table.grid tbody tr')
    .evaluateAll((trs) => trs.map((tr) => Array.from(tr.querySelectorAll('td')).map((td) => td.textContent ?? '')));
}

const more = (page: Page) => page.getByRole('button', { name: 'Daha fazla iş yükle' });

describe('jobs screen', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  it.each([
    ['no order', [], 'Bu firmada sipariş kaydı bulunamadı.', []],
    [
      'one order',
      [
        order({
          id: 'a',
          orderNumber: '1001',
          customerName: 'Ada Ltd',
          status: 'Confirmed',
          plannedDeliveryDate: '2026-11-05',
        }),
      ],
      null,
      [['1001', 'Ada Ltd', 'Onaylandı', '05.11.2026', 'Aktif iş yap']],
    ],
    [
      'many orders, in load order, with every label',
      [
        order({ id: 'a', orderNumber: '1003', customerName: 'Cem', status: 'Draft' }),
        order({
          id: 'b',
          orderNumber: '1001',
          customerName: 'Ada',
          status: 'Processing',
          plannedDeliveryDate: '2027-01-31',
        }),
        order({ id: 'c', orderNumber: '1002', customerName: 'Bora', status: 'Confirmed' }),
        order({ id: 'd', orderNumber: '1004', customerName: 'Deniz', status: 'OnHold' as never }),
      ],
      null,
      [
        ['1003', 'Cem', 'Taslak', '—', 'Aktif iş yap'],
        ['1001', 'Ada', 'Hazırlanıyor', '31.01.2027', 'Aktif iş yap'],
        ['1002', 'Bora', 'Onaylandı', '—', 'Aktif iş yap'],
        ['1004', 'Deniz', 'OnHold', '—', 'Aktif iş yap'],
      ],
    ],
  ])('lists %s', async (_name, orders, empty, expected) => {
    const native = management_native({
      read_records: serving({ tenantId: COMPANY.tenantId, orderPages: [orders], customerPages: [[]] }),
    });
    const o = await show(s, native, { job: null });
    await o.page.getByRole('heading', { level: 1, name: 'İşler' }).waitFor();
    await expect.poll(() => o.page.locator('.loading').count()).toBe(0);
    if (empty) expect(await o.page.locator('.empty').textContent()).toBe(empty);
    expect(await rows(o.page)).toEqual(expected);
    expect(await more(o.page).count()).toBe(0);
    expect(await serious_violations(o.page)).toEqual([]);
  });

  it('pages to the last page, keeps the first copy of a repeated order, and keeps the lists across sections', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [
          [order({ id: 'a', orderNumber: '1', customerName: 'Ada' })],
          [
            order({ id: 'a', orderNumber: '1', customerName: 'Ada (kopya)' }),
            order({ id: 'b', orderNumber: '2', customerName: 'Bora' }),
          ],
          [order({ id: 'c', orderNumber: '3', customerName: 'Cem' })],
        ],
        customerPages: [[]],
      }),
    });
    const o = await show(s, native, { job: null });
    await more(o.page).click();
    await o.page.getByRole('cell', { name: 'Bora' }).waitFor();
    await more(o.page).click();
    await o.page.getByRole('cell', { name: 'Cem' }).waitFor();
    expect((await rows(o.page)).map((r) => r.slice(0, 2))).toEqual([
      ['1', 'Ada'],
      ['2', 'Bora'],
      ['3', 'Cem'],
    ]);
    expect(await more(o.page).count()).toBe(0);
    const reads = () => o.calls.filter((c) => c.cmd === 'read_records').map((c) => c.args);
    const before = reads().length;
    await o.page.getByRole('button', { name: /Müşteriler/ }).click();
    await o.page.getByRole('button', { name: /İşler/ }).click();
    expect((await rows(o.page)).length).toBe(3);
    expect(reads().slice(before - 3)).toEqual([
      { tenantId: 't1' },
      { tenantId: 't1', orderPage: 2 },
      { tenantId: 't1', orderPage: 3 },
    ]);

    // Back to the first page: "Yenile" reads it anew, and the further pages can be read again.
    await o.page.getByRole('button', { name: 'Yenile' }).click();
    await more(o.page).waitFor();
    expect((await rows(o.page)).map((r) => r.slice(0, 2))).toEqual([['1', 'Ada']]);
    await more(o.page).click();
    await o.page.getByRole('cell', { name: 'Bora' }).waitFor();
    expect(reads().slice(-2)).toEqual([{ tenantId: 't1' }, { tenantId: 't1', orderPage: 2 }]);
  });

  it('says it is loading, shows "Yükleniyor…" while a page is read and ignores a page for another company', async () => {
    const records = {
      tenantId: COMPANY.tenantId,
      orderPages: [[order({ id: 'a', orderNumber: '1' })], [order({ id: 'b', orderNumber: '2' })]],
      customerPages: [[]],
    };
    const native = management_native({ read_records: serving(records) });
    native.hold('read_records');
    const o = await show(s, native, { job: null });
    await expect.poll(() => o.page.locator('.loading').textContent()).toBe(' İşler yükleniyor…');
    expect(await o.page.getByRole('button', { name: 'Yenile' }).isDisabled()).toBe(true);
    native.release();
    await more(o.page).waitFor();
    native.reply('read_records', serving({ ...records, tenantId: 'other' }));
    native.hold('read_records');
    await more(o.page).click();
    const loading = o.page.getByRole('button', { name: 'Yükleniyor…' });
    await loading.waitFor();
    expect(await loading.isDisabled()).toBe(true);
    native.release();
    await more(o.page).waitFor();
    expect((await rows(o.page)).map((r) => r[0])).toEqual(['1']);
  });

  it('searches number and customer the Turkish way and filters by status', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [
          [
            order({ id: 'a', orderNumber: '1001', customerName: 'istanbul kırtasiye' }),
            order({ id: 'b', orderNumber: '1002', customerName: 'Izmir Boya', status: 'Completed' }),
            order({ id: 'c', orderNumber: '1003', customerName: 'Iğdır Un', status: 'Cancelled' }),
            order({ id: 'd', orderNumber: '2001', customerName: 'Ada', status: 'Draft' }),
          ],
        ],
        customerPages: [[]],
      }),
    });
    const o = await show(s, native, { job: null });
    const search = o.page.getByRole('searchbox', { name: 'İş no veya müşteri ara…' });
    const filter = o.page.getByRole('group', { name: 'Durum filtresi' });
    const numbers = async () => (await rows(o.page)).map((r) => r[0]);
    await o.page.getByRole('cell', { name: '1001' }).waitFor();
    expect(await numbers()).toEqual(['1001', '2001']);
    expect(await filter.getByRole('button', { name: 'Açık' }).getAttribute('aria-pressed')).toBe('true');

    await filter.getByRole('button', { name: 'Tamamlanan' }).click();
    expect(await numbers()).toEqual(['1002']);
    expect(await filter.getByRole('button', { name: 'Tamamlanan' }).getAttribute('class')).toBe('on');

    await filter.getByRole('button', { name: 'Tümü' }).click();
    expect(await numbers()).toEqual(['1001', '1002', '1003', '2001']);
    // A cancelled order is listed with "Tümü" but never activated, not even by a double-click.
    const cancelled = o.page.getByRole('row', { name: /1003/ });
    expect(await cancelled.getByRole('button', { name: 'Aktif iş yap' }).isDisabled()).toBe(true);
    await cancelled.dblclick();

    await search.fill('İSTANBUL');
    expect(await numbers()).toEqual(['1001']);
    await search.fill('ızmir');
    expect(await numbers()).toEqual(['1002']);
    await search.fill('  100 ');
    expect(await numbers()).toEqual(['1001', '1002', '1003']);
    await search.fill('yok böyle');
    expect(await o.page.locator('.empty').textContent()).toBe('Aramanıza ve filtrenize uyan iş yok.');
    expect(await asked(o.page)).toEqual([]);
  });

  it('activates by the button and by a double-click; the active row has a badge and no button; an activation disables the rest', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [
          [
            order({ id: JOB.id, orderNumber: JOB.orderNumber, customerName: JOB.customerName }),
            order({ id: 'b', orderNumber: '2042', customerName: 'Bora' }),
            order({ id: 'c', orderNumber: '2043', customerName: 'Cem' }),
          ],
        ],
        customerPages: [[]],
      }),
    });
    const o = await show(s, native);
    const active = o.page.getByRole('row', { name: /2041/ });
    await active.waitFor();
    expect(await active.getAttribute('class')).toBe('active-row');
    expect(await active.locator('.badge').textContent()).toBe('Aktif');
    expect(await active.getByRole('button').count()).toBe(0);
    await active.dblclick();

    await o.page.getByRole('row', { name: /2042/ }).getByRole('button', { name: 'Aktif iş yap' }).click();
    await o.page.getByRole('row', { name: /2043/ }).dblclick();
    expect(await asked(o.page)).toEqual([
      ['activate', { id: 'b', orderNumber: '2042', customerName: 'Bora' }],
      ['activate', { id: 'c', orderNumber: '2043', customerName: 'Cem' }],
    ]);

    await show(s, native, { activating: '2042 · Bora' });
    const buttons = o.page.getByRole('button', { name: 'Aktif iş yap' });
    await expect.poll(() => buttons.count()).toBe(2);
    expect(await buttons.evaluateAll((all) => all.map((b) => (b as HTMLButtonElement).disabled))).toEqual([true, true]);
    await o.page.getByRole('row', { name: /2043/ }).dblclick();
    expect(await asked(o.page)).toEqual([]);
  });

  it.each(READ_FAILURES)('shows the failure "%s" of the first read, and "Yenile" reads again', async (text) => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [[order({ id: 'a', orderNumber: '7' })]],
        customerPages: [[]],
      }),
    });
    native.fail('read_records', text);
    const o = await show(s, native, { job: null });
    const alert = o.page.getByRole('alert');
    await expect.poll(() => alert.textContent()).toBe(text);
    expect(await o.page.locator('.empty').textContent()).toBe('Bu firmada sipariş kaydı bulunamadı.');
    native.restore('read_records');
    await o.page.getByRole('button', { name: 'Yenile' }).click();
    await o.page.getByRole('cell', { name: '7' }).waitFor();
    expect(await alert.count()).toBe(0);
  });

  it('keeps what was loaded when a further page fails', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [[order({ id: 'a', orderNumber: '1' })], [order({ id: 'b', orderNumber: '2' })]],
        customerPages: [[]],
      }),
    });
    const o = await show(s, native, { job: null });
    await more(o.page).waitFor();
    native.fail('read_records', READ_FAILURES[2]!);
    await more(o.page).click();
    await expect.poll(() => o.page.getByRole('alert').textContent()).toBe(READ_FAILURES[2]);
    expect((await rows(o.page)).map((r) => r[0])).toEqual(['1']);
    native.restore('read_records');
    await more(o.page).click();
    await o.page.getByRole('cell', { name: '2' }).waitFor();
    expect(await o.page.getByRole('alert').count()).toBe(0);
  });
});

describe('active job card', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  const card = (page: Page) => page.getByRole('region', { name: 'Aktif iş' });

  it('says the job is being opened while there is none', async () => {
    const o = await show(s, management_native(), { job: null });
    await expect.poll(() => card(o.page).textContent()).toBe('AKTİF İŞAktif iş açılıyor…');
  });

  it('waits for an answer about the shown job, then shows storage, folder and drive', async () => {
    const native = management_native({ sync_status: sync_view({ jobId: 'another-job' }) });
    const o = await show(s, native);
    await tick(o.page, 0);
    await expect.poll(() => card(o.page).textContent()).toContain('İş klasörü hazırlanıyor…');
    await tick(o.page, 1000);
    expect(await card(o.page).textContent()).toContain('İş klasörü hazırlanıyor…');
    native.reply(
      'sync_status',
      sync_view({ mode: 'network', folder: '\\\\srv\\isler\\Müşteriler\\Ada Ltd\\2026\\2041' }),
    );
    await tick(o.page, 1000);
    await expect
      .poll(() => card(o.page).locator('dl').textContent())
      .toBe('DepolamaAğ klasörüKlasör\\\\srv\\isler\\Müşteriler\\Ada Ltd\\2026\\2041SürücüY: olarak bağla');
    expect(await card(o.page).textContent()).toContain('2041 Ada Ltd');
    const polls = o.calls.filter((c) => c.cmd === 'sync_status').length;
    expect(polls).toBe(3);
    expect(await serious_violations(o.page)).toEqual([]);
  });

  it('shows a mapped drive with its release link, the notice and the problem', async () => {
    const native = management_native({
      sync_status: sync_view(
        { drive: 'Y', notice: 'İş klasörü <b>taşındı</b>.' },
        { problem: 'Y: başka bir klasöre bağlı.' },
      ),
    });
    const o = await show(s, native);
    await tick(o.page, 0);
    const c = card(o.page);
    await c.getByRole('button', { name: 'Bağlantıyı kaldır' }).waitFor();
    expect(await c.locator('dl').textContent()).toBe(
      `DepolamaTolvu (yerel önbellek)Klasör${sync_view().folder}SürücüY: bağlı Bağlantıyı kaldır`,
    );
    expect(await c.getByRole('status').textContent()).toBe('İş klasörü <b>taşındı</b>.');
    expect(await c.getByRole('alert').textContent()).toBe('Y: başka bir klasöre bağlı.');
    native.fail('unmount_drive', 'Önce giriş ve aktif iş adımlarını tamamlayın.');
    await c.getByRole('button', { name: 'Bağlantıyı kaldır' }).click();
    await expect.poll(() => o.calls.filter((x) => x.cmd === 'unmount_drive').length).toBe(1);
    expect(await c.getByRole('alert').allTextContents()).toEqual(['Y: başka bir klasöre bağlı.']);
  });

  it('takes the letter from the settings, shows it typed, and offers a refused mount’s suggestion', async () => {
    const native = management_native({ get_storage_settings: storage_view({ driveLetter: 'K' }) });
    const o = await show(s, native);
    await tick(o.page, 0);
    const c = card(o.page);
    await c.getByRole('button', { name: 'K: olarak bağla' }).waitFor();
    const input = c.getByRole('textbox', { name: 'Sürücü harfi' });
    expect(await input.getAttribute('maxlength')).toBe('2');
    await input.fill('m:');
    await c.getByRole('button', { name: 'M: olarak bağla' }).waitFor();
    native.reply('mount_drive', { mounted: false, letter: null, suggestion: 'Z', message: 'M: kullanımda.' });
    await c.getByRole('button', { name: 'M: olarak bağla' }).click();
    await c.getByRole('button', { name: 'Z: olarak bağla' }).waitFor();
    expect(await input.inputValue()).toBe('Z');
    expect(await c.getByRole('alert').textContent()).toBe('M: kullanımda.');
    expect(o.calls.filter((x) => x.cmd === 'mount_drive').map((x) => x.args)).toEqual([
      { letter: 'm:', orderNumber: '2041' },
    ]);
  });

  it('keeps the letter Y when the settings cannot be read', async () => {
    const native = management_native({ get_storage_settings: storage_view({ driveLetter: 'K' }) });
    native.fail('get_storage_settings', 'Ayarlar okunamadı.');
    const o = await show(s, native);
    await tick(o.page, 0);
    await card(o.page).getByRole('button', { name: 'Klasörü aç' }).waitFor();
    await expect.poll(() => o.calls.some((x) => x.cmd === 'get_storage_settings')).toBe(true);
    expect(await card(o.page).getByRole('textbox', { name: 'Sürücü harfi' }).inputValue()).toBe('Y');
    expect(await card(o.page).getByRole('button', { name: 'Y: olarak bağla' }).count()).toBe(1);
    expect(await card(o.page).getByRole('alert').count()).toBe(0);
  });

  it.each(['Önce giriş ve aktif iş adımlarını tamamlayın.', 'Geçerli bir sürücü harfi girin (ör. Y).'])(
    'shows the mount failure "%s"',
    async (text) => {
      const native = management_native({ mount_drive: fail(text) });
      const o = await show(s, native);
      await tick(o.page, 0);
      await card(o.page).getByRole('button', { name: 'Y: olarak bağla' }).click();
      await expect.poll(() => card(o.page).getByRole('alert').textContent()).toBe(text);
    },
  );

  it('shows a failed poll, goes on polling and clears the text with the next answer', async () => {
    const native = management_native();
    native.fail('sync_status', 'Durum okunamadı.');
    const o = await show(s, native);
    await tick(o.page, 0);
    await expect.poll(() => card(o.page).getByRole('alert').textContent()).toBe('Durum okunamadı.');
    await tick(o.page, 999);
    expect(o.calls.filter((x) => x.cmd === 'sync_status').length).toBe(1);
    native.restore('sync_status');
    await tick(o.page, 1);
    await card(o.page).getByRole('button', { name: 'Klasörü aç' }).waitFor();
    expect(await card(o.page).getByRole('alert').count()).toBe(0);
  });

  it('polls not while the main window is hidden, and at once when it is shown again', async () => {
    const o = await show(s, management_native());
    await tick(o.page, 0);
    const polls = () => o.calls.filter((x) => x.cmd === 'sync_status').length;
    const setShown = (shown: boolean) =>
      o.page.evaluate((visible) => {
        Object.defineProperty(document, 'visibilityState', {
          configurable: true,
          get: () => (visible ? 'visible' : 'hidden'),
        });
        document.dispatchEvent(new Event('visibilitychange'));
      }, shown);
    await tick(o.page, 1000);
    expect(polls()).toBe(2);
    try {
      await setShown(false);
      for (let second = 0; second < 20; second++) await tick(o.page, 1000);
      expect(polls()).toBe(2);
    } finally {
      await setShown(true); // the page serves the next tests too
    }
    await expect.poll(polls).toBe(3);
    await tick(o.page, 1000);
    expect(polls()).toBe(4);
  });

  it('opens the folder and shows the failure of that', async () => {
    const native = management_native({ panel_open_folder: fail('Aktif iş yok.') });
    const o = await show(s, native);
    await tick(o.page, 0);
    await card(o.page).getByRole('button', { name: 'Klasörü aç' }).click();
    await expect.poll(() => card(o.page).getByRole('alert').textContent()).toBe('Aktif iş yok.');
  });
});
