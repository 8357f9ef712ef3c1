// The customers screen in Chromium.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { ScriptedNative } from '../../../src/test/native';
import { order } from '../../../src/test/cases';
import type { CustomerRecord } from '../../../src/shell/commands';
import {
  asked,
  COMPANY,
  finish,
  management_native,
  READ_FAILURES,
  serious_violations,
  serving,
  show,
  start,
  type Screens,
} from './service';

const customer = (id: string, displayName: string, accountCode = id.toUpperCase()): CustomerRecord => ({
  id,
  accountCode,
  displayName,
});

const names = (page: Page) => page.getByRole('group', { name: 'Müşteriler' }).getByRole('button').allTextContents();
const countLine = (page: Page) => page.locator('.two-pane > :first-child > p.muted').textContent();

describe('customers screen', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  async function open(native: ScriptedNative) {
    const o = await show(s, native, { startSection: 'customers', job: null });
    await o.page.getByRole('heading', { level: 1, name: 'Müşteriler' }).waitFor();
    await expect.poll(() => o.page.locator('.loading').count()).toBe(0);
    return o;
  }

  it.each([
    ['none', [], [], 'Bu firmada müşteri kaydı bulunamadı.'],
    ['one', [customer('c1', 'Ada Ltd', 'K001')], ['Ada Ltd K001'], '1 müşteri'],
    [
      'many, sorted the Turkish way',
      [
        customer('d', 'Dora'),
        customer('c', 'Çelik'),
        customer('b', 'Cem'),
        customer('i2', 'İnci'),
        customer('i1', 'Ilgaz'),
        customer('o', 'Ömer'),
        customer('o2', 'Ozan'),
      ],
      ['Cem B', 'Çelik C', 'Dora D', 'Ilgaz I1', 'İnci I2', 'Ozan O2', 'Ömer O'],
      '7 müşteri',
    ],
  ])('lists %s', async (_name, customers, expected, line) => {
    const native = management_native({
      read_records: serving({ tenantId: COMPANY.tenantId, orderPages: [[]], customerPages: [customers] }),
    });
    const o = await open(native);
    expect(await names(o.page)).toEqual(expected);
    if (expected.length === 0) expect(await o.page.locator('.two-pane .empty').first().textContent()).toBe(line);
    else expect(await countLine(o.page)).toBe(line);
    expect(await o.page.locator('.two-pane .empty').last().textContent()).toBe('Soldan bir müşteri seçin.');
  });

  it('searches code and name, counts what it hides and pages the customers to the last page', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [[]],
        customerPages: [
          [customer('a', 'Ada', 'K10'), customer('b', 'Bora', 'K20')],
          [customer('c', 'Irmak', 'K30'), customer('a', 'Ada (kopya)', 'K10')],
        ],
      }),
    });
    const o = await open(native);
    expect(await countLine(o.page)).toBe('2 müşteri (daha fazlası var)');
    const moreCustomers = o.page.getByRole('button', { name: 'Daha fazla müşteri yükle' });
    await moreCustomers.click();
    await expect.poll(() => names(o.page)).toEqual(['Ada K10', 'Bora K20', 'Irmak K30']);
    expect(await moreCustomers.count()).toBe(0);
    expect(await countLine(o.page)).toBe('3 müşteri');
    const search = o.page.getByRole('searchbox', { name: 'Kod veya müşteri ara…' });
    await search.fill('k2');
    expect(await names(o.page)).toEqual(['Bora K20']);
    expect(await countLine(o.page)).toBe('1 / 3 müşteri');
    await search.fill('IRMAK');
    expect(await names(o.page)).toEqual(['Irmak K30']);
    await search.fill('zzz');
    expect(await o.page.locator('.two-pane .empty').first().textContent()).toBe('Aramanıza uyan müşteri yok.');
    expect(o.calls.filter((c) => c.cmd === 'read_records').map((c) => c.args)).toEqual([
      { tenantId: 't1' },
      { tenantId: 't1', customerPage: 2 },
    ]);
  });

  it('shows the chosen customer’s loaded orders, cancelled ones listed but not activated', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [
          [
            order({ id: 'o1', orderNumber: '501', customerId: 'a', customerName: 'Ada', status: 'Cancelled' }),
            order({ id: 'o2', orderNumber: '502', customerId: 'b', customerName: 'Bora' }),
          ],
          [order({ id: 'o3', orderNumber: '503', customerId: 'a', customerName: 'Ada', status: 'Completed' })],
        ],
        customerPages: [[customer('a', 'Ada', 'K10'), customer('b', 'Bora', 'K20'), customer('c', 'Cem', 'K30')]],
      }),
    });
    const o = await open(native);
    const ada = o.page.getByRole('button', { name: 'Ada K10' });
    await ada.click();
    expect(await ada.getAttribute('class')).toBe('on');
    await o.page.getByRole('heading', { level: 2, name: 'Ada' }).waitFor();
    const head = o.page.locator('.two-pane > :last-child p.muted');
    expect(await head.textContent()).toBe('K10 · 1 iş (yüklenenler arasında)');
    expect(await o.page.locator('table.grid th').allTextContents()).toEqual(['Sipariş', 'Durum', 'Teslim', '']);
    expect(
      await o.page.getByRole('row', { name: /501/ }).getByRole('button', { name: 'Aktif iş yap' }).isDisabled(),
    ).toBe(true);
    await o.page.getByRole('row', { name: /501/ }).dblclick();

    await o.page.getByRole('button', { name: 'Daha fazla iş yükle' }).click();
    await o.page.getByRole('row', { name: /503/ }).waitFor();
    expect(await head.textContent()).toBe('K10 · 2 iş');
    await o.page.getByRole('row', { name: /503/ }).getByRole('button', { name: 'Aktif iş yap' }).click();
    expect(await asked(o.page)).toEqual([['activate', { id: 'o3', orderNumber: '503', customerName: 'Ada' }]]);

    await o.page.getByRole('button', { name: 'Cem K30' }).click();
    expect(await o.page.locator('.two-pane .empty').last().textContent()).toBe('Bu müşteriye ait iş bulunamadı.');
    expect(await serious_violations(o.page)).toEqual([]);
  });

  it('tells that further order pages may hold the chosen customer’s orders', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [[order({ id: 'o2', customerId: 'b' })], [order({ id: 'o3', customerId: 'a' })]],
        customerPages: [[customer('a', 'Ada', 'K10')]],
      }),
    });
    const o = await open(native);
    await o.page.getByRole('button', { name: 'Ada K10' }).click();
    expect(await o.page.locator('.two-pane .empty').last().textContent()).toBe(
      'Yüklenen işler arasında bu müşteriye ait iş yok. Daha fazla iş yükleyip tekrar bakın.',
    );
  });

  it.each(READ_FAILURES)('shows the failure "%s" of the first read, and "Yenile" reads again', async (text) => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [[]],
        customerPages: [[customer('a', 'Ada', 'K10')]],
      }),
    });
    native.fail('read_records', text);
    const o = await open(native);
    expect(await o.page.getByRole('alert').textContent()).toBe(text);
    expect(await o.page.locator('.two-pane .empty').first().textContent()).toBe('Bu firmada müşteri kaydı bulunamadı.');
    native.restore('read_records');
    await o.page.getByRole('button', { name: 'Yenile' }).click();
    await o.page.getByRole('button', { name: 'Ada K10' }).waitFor();
    expect(await o.page.getByRole('alert').count()).toBe(0);
  });

  it('says it is loading, and "Yükleniyor…" while a further customer page is read', async () => {
    const native = management_native({
      read_records: serving({
        tenantId: COMPANY.tenantId,
        orderPages: [[]],
        customerPages: [[customer('a', 'Ada', 'K10')], [customer('b', 'Bora', 'K20')]],
      }),
    });
    native.hold('read_records');
    const o = await show(s, native, { startSection: 'customers', job: null });
    await expect.poll(() => o.page.locator('.loading').textContent()).toBe(' Müşteriler yükleniyor…');
    expect(await o.page.getByRole('button', { name: 'Yenile' }).isDisabled()).toBe(true);
    native.release();
    const more = o.page.getByRole('button', { name: 'Daha fazla müşteri yükle' });
    native.hold('read_records');
    await more.click();
    const loading = o.page.getByRole('button', { name: 'Yükleniyor…' });
    await loading.waitFor();
    expect(await loading.isDisabled()).toBe(true);
    native.release();
    await expect.poll(() => names(o.page)).toEqual(['Ada K10', 'Bora K20']);
    expect(await o.page.getByRole('button', { name: 'Yükleniyor…' }).count()).toBe(0);
  });
});
