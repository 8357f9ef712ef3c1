// JobPicker and the new-order lookup in Chromium, against a scripted service.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { order } from '../../src/test/cases';
import { customer_pages, records_reply, type FakeRecords } from '../../src/test/records';
import { ScriptedNative, type Replies } from '../../src/test/native';
import type { ArgsOf, Records } from '../../src/shell/commands';
import { launch, open_page, fake_host_script, type OpenedPage } from './chromium';
import { html_policy } from './policy';
import { serve_page, type PageServer } from './server';

describe('JobPicker in Chromium', () => {
  let browser: Browser;
  let server: PageServer;
  let opened: OpenedPage | undefined;

  beforeAll(async () => {
    browser = await launch();
    server = await serve_page(inject('harnessDir'), html_policy(fake_host_script('panel')));
  });
  afterEach(async () => {
    if (opened) expect(await opened.problems()).toEqual([]);
    await opened?.close();
    opened = undefined;
  });
  afterAll(async () => {
    await server?.close();
    await browser?.close();
  });

  async function open(replies: Replies) {
    opened = await open_page(browser, server.origin + '/', new ScriptedNative('panel', replies));
    await opened.page.waitForFunction(() => '__harness' in window);
    return opened;
  }

  const serving = (data: FakeRecords, special?: (args: ArgsOf<'read_records'>) => Records | undefined): Replies => ({
    read_records: (args) => special?.(args) ?? records_reply(data, args),
  });

  const rows = (o: OpenedPage) => o.page.locator('.pick-row').allTextContents();

  it('lists a repeated order once, with the first page’s data, and ignores a reply for another company', async () => {
    let foreignOnce = true;
    const o = await open(
      serving(
        {
          tenantId: 't1',
          orderPages: [
            [order({ id: 'o1', orderNumber: '1001', customerName: 'Ada Ltd', plannedDeliveryDate: '2026-11-05' })],
            [
              order({
                id: 'o1',
                orderNumber: '1001',
                customerName: 'Ada Ltd (copy)',
                plannedDeliveryDate: '2027-01-01',
              }),
              order({ id: 'o2', orderNumber: '1002', customerName: 'Bora' }),
            ],
          ],
          customerPages: [[]],
        },
        (args) => {
          if (args.orderPage !== 2 || !foreignOnce) return undefined;
          foreignOnce = false;
          return {
            tenantId: 'other',
            customers: [],
            orders: [order({ id: 'z', orderNumber: '9' })],
            customersHasMore: false,
            ordersHasMore: false,
          };
        },
      ),
    );
    await o.page.evaluate(() => window.__harness.showPicker({ tenantId: 't1', title: 'AKTİF İŞ SEÇİN' }));
    await o.page.getByText('1001').waitFor();
    const more = o.page.getByRole('button', { name: 'Daha fazla iş yükle' });

    await more.click(); // answered for another company
    await expect.poll(() => more.isEnabled()).toBe(true);
    expect(await rows(o)).toEqual(['1001Ada Ltd05.11.2026']);

    await more.click();
    await o.page.getByText('1002').waitFor();
    expect(await rows(o)).toEqual(['1001Ada Ltd05.11.2026', '1002Bora—']);
    expect(await more.count()).toBe(0);
    expect(o.calls.map((c) => c.args.orderPage)).toEqual([1, 2, 2]);
  });

  it('reads customer pages 1 to 30 of 40 and finds an order by a code from page 30', async () => {
    const o = await open(
      serving({
        tenantId: 't1',
        orderPages: [
          [order({ id: 'a', orderNumber: '77', customerId: 'cust-30', customerName: 'Otuz AŞ', status: 'Completed' })],
        ],
        customerPages: customer_pages(40),
      }),
    );
    await o.page.evaluate(() =>
      window.__harness.showPicker({ tenantId: 't1', title: 'ARŞİVDE ARA', completedOnly: true }),
    );
    await o.page.getByText('77').waitFor();
    await expect.poll(() => o.calls.length).toBe(30);
    await o.page.waitForTimeout(300); // nothing more may follow
    expect(o.calls.length).toBe(30);
    expect(o.calls.slice(1).map((c) => c.args.customerPage)).toEqual(Array.from({ length: 29 }, (_, i) => i + 2));
    await o.page.getByPlaceholder('İş no, müşteri adı veya kodu ara…').fill('k30');
    expect(await rows(o)).toEqual(['77Otuz AŞ—']);
  });

  it('finds a lower-case name with a search typed in capitals with İ', async () => {
    const o = await open(
      serving({
        tenantId: 't1',
        orderPages: [
          [
            order({ id: 'a', orderNumber: '10', customerName: 'istanbul kırtasiye' }),
            order({ id: 'b', orderNumber: '11', customerName: 'Izmir Boya' }),
          ],
        ],
        customerPages: [[]],
      }),
    );
    await o.page.evaluate(() => window.__harness.showPicker({ tenantId: 't1', title: 'T' }));
    await o.page.getByText('10').waitFor();
    const search = o.page.getByPlaceholder('İş no veya müşteri ara…');
    expect(await search.evaluate((input) => input === document.activeElement)).toBe(true);
    await search.fill('İSTANBUL');
    expect(await rows(o)).toEqual(['10istanbul kırtasiye—']);
    await search.fill('İZMİR'); // "Izmir" lower-cases to "ızmir"
    expect(await rows(o)).toEqual([]);
    expect(await o.page.locator('.pick-rows .muted').textContent()).toBe('Eşleşen iş yok.');
    await search.fill('');
    await o.page.getByText('10').click();
    expect(await o.page.evaluate(() => window.__harness.picked.map((p) => p.id))).toEqual(['a']);
  });
});
