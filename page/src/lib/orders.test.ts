import { describe, expect, it } from 'vitest';
import { new_order_in } from './orders';
import { order } from '../test/cases';
import type { OrderRecord, Records } from '../shell/commands';

const reply = (tenantId: string, orders: OrderRecord[]): Records => ({
  tenantId,
  customers: [],
  orders,
  customersHasMore: false,
  ordersHasMore: false,
});

describe('new_order_in', () => {
  it.each([
    [
      'the new order of the company asked about',
      reply('t1', [order({ id: 'a' }), order({ id: 'n', isNew: true })]),
      'n',
    ],
    ['none without a new order', reply('t1', [order({ id: 'a' })]), null],
    ['none from a reply about another company', reply('t2', [order({ id: 'n', isNew: true })]), null],
  ])('gives %s', (_name, records, id) => {
    expect(new_order_in(records, 't1')?.id ?? null).toBe(id);
  });
});
