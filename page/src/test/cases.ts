// Case tables shared by the unit tests (Node) and the browser tests
// (Chromium), so locale-dependent results are checked in both engines.
import type { OrderRecord } from '../shell/commands';

export interface Case {
  fn:
    | 'format_date'
    | 'format_mib'
    | 'format_speed'
    | 'format_speed_mib'
    | 'format_size'
    | 'format_money'
    | 'is_overdue'
    | 'matches_search';
  args: unknown[];
  expected: unknown;
}

export const FUNCTION_CASES: Case[] = [
  { fn: 'format_date', args: ['2026-11-05'], expected: '05.11.2026' },
  { fn: 'format_date', args: ['2026-11'], expected: '2026-11' },
  { fn: 'format_date', args: [null], expected: '—' },
  { fn: 'format_date', args: [''], expected: '—' },
  { fn: 'format_date', args: ['2026--05'], expected: '2026--05' },
  { fn: 'format_date', args: ['2026-11-05-extra'], expected: '05.11.2026' },
  { fn: 'format_mib', args: [1572864], expected: '1.5 MiB' },
  { fn: 'format_mib', args: [0], expected: '0.0 MiB' },
  { fn: 'format_speed', args: [1048575], expected: '1024 KiB/sn' },
  { fn: 'format_speed', args: [1048576], expected: '1.0 MiB/sn' },
  { fn: 'format_speed', args: [511], expected: '0 KiB/sn' },
  { fn: 'format_speed', args: [512], expected: '1 KiB/sn' },
  { fn: 'format_speed_mib', args: [524288], expected: '0.5 MiB/sn' },
  { fn: 'format_size', args: [0], expected: '0 B' },
  { fn: 'format_size', args: [1023], expected: '1023 B' },
  { fn: 'format_size', args: [1024], expected: '1 KB' },
  { fn: 'format_size', args: [1048575], expected: '1024 KB' },
  { fn: 'format_size', args: [1048576], expected: '1.0 MB' },
  { fn: 'format_size', args: [5767168], expected: '5.5 MB' },
  { fn: 'format_money', args: [1234.5, ''], expected: '₺1.234,50' },
  { fn: 'format_money', args: [1234.5, null], expected: '₺1.234,50' },
  { fn: 'format_money', args: [1234.5, 'TRY'], expected: '₺1.234,50' },
  { fn: 'format_money', args: [1234.5, 'EUR'], expected: '€1.234,50' },
  { fn: 'format_money', args: [-5, 'TRY'], expected: '-₺5,00' },
  { fn: 'format_money', args: [null, 'TRY'], expected: '—' },
  { fn: 'format_money', args: [12.5, 'XX1'], expected: '12.50 XX1' },
  { fn: 'is_overdue', args: ['2026-03-09', '2026-03-10'], expected: true },
  { fn: 'is_overdue', args: ['2026-03-10', '2026-03-10'], expected: false },
  { fn: 'is_overdue', args: ['', '2026-03-10'], expected: false },
  { fn: 'is_overdue', args: [null, '2026-03-10'], expected: false },
  { fn: 'matches_search', args: ['istanbul boya', 'İSTANBUL'], expected: true },
  { fn: 'matches_search', args: ['IĞDIR Tekstil', 'ığdır'], expected: true },
  { fn: 'matches_search', args: ['Iğdır', 'igdir'], expected: false },
  { fn: 'matches_search', args: ['anything', '   '], expected: true },
  { fn: 'matches_search', args: ['1042 Yılmaz', '  1042 '], expected: true },
  { fn: 'matches_search', args: ['1042 Yılmaz', 'kaya'], expected: false },
];

let serial = 0;
export function order(fields: Partial<OrderRecord> & { id: string }): OrderRecord {
  serial++;
  return {
    customerId: `c-${fields.id}`,
    orderNumber: `N${serial}`,
    customerName: `Müşteri ${fields.id}`,
    status: 'Processing',
    plannedDeliveryDate: null,
    createdAtUtc: null,
    createdByCurrentUser: false,
    isNew: false,
    ...fields,
  };
}

export interface ArrangeCase {
  name: string;
  orders: OrderRecord[];
  archive: boolean;
  expectedIds: string[];
}

export const ARRANGE_CASES: ArrangeCase[] = [
  {
    name: 'new before open, completed last, cancelled left out',
    orders: [
      order({ id: 'done', status: 'Completed' }),
      order({ id: 'open1', status: 'Processing' }),
      order({ id: 'gone', status: 'Cancelled' }),
      order({ id: 'new', status: 'Draft', isNew: true }),
      order({ id: 'open2', status: 'Confirmed' }),
    ],
    archive: false,
    expectedIds: ['new', 'open1', 'open2', 'done'],
  },
  {
    name: 'a new order that is also completed still comes first',
    orders: [order({ id: 'a' }), order({ id: 'b', status: 'Completed', isNew: true })],
    archive: false,
    expectedIds: ['b', 'a'],
  },
  {
    name: 'archive keeps only completed orders in load order',
    orders: [
      order({ id: 'c2', status: 'Completed' }),
      order({ id: 'o', status: 'Processing', isNew: true }),
      order({ id: 'x', status: 'Cancelled' }),
      order({ id: 'c1', status: 'Completed' }),
    ],
    archive: true,
    expectedIds: ['c2', 'c1'],
  },
];
