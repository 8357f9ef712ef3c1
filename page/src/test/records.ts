// A company's order and customer lists served page by page, as read_records does.
import type { ArgsOf, CustomerRecord, OrderRecord, Records } from '../shell/commands';

export interface FakeRecords {
  tenantId: string;
  orderPages: OrderRecord[][];
  customerPages: CustomerRecord[][];
}

export function records_reply(data: FakeRecords, args: Partial<ArgsOf<'read_records'>>): Records {
  const orderPage = typeof args.orderPage === 'number' ? args.orderPage : 1;
  const customerPage = typeof args.customerPage === 'number' ? args.customerPage : 1;
  const customersOnly = typeof args.customerPage === 'number' && typeof args.orderPage !== 'number';
  return {
    tenantId: data.tenantId,
    customers: data.customerPages[customerPage - 1] ?? [],
    orders: customersOnly ? [] : (data.orderPages[orderPage - 1] ?? []),
    customersHasMore: customerPage < data.customerPages.length,
    ordersHasMore: orderPage < data.orderPages.length,
  };
}

/** Customer pages 1..count, one customer each, with codes "K<page>". */
export function customer_pages(count: number): CustomerRecord[][] {
  return Array.from({ length: count }, (_, i) => [
    { id: `cust-${i + 1}`, accountCode: `K${i + 1}`, displayName: `Müşteri ${i + 1}` },
  ]);
}
