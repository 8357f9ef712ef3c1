import type { OrderRecord, Records } from '../shell/commands';

function rank(order: OrderRecord): number {
  if (order.isNew) return 0;
  if (order.status === 'Completed') return 2;
  return 1;
}

/**
 * The orders a picker shows, in the order it shows them. The archive lists
 * completed orders as loaded; otherwise cancelled orders are left out and the
 * new order comes first, completed ones last, ties kept in load order.
 */
export function arrange_orders(orders: readonly OrderRecord[], archive: boolean): OrderRecord[] {
  if (archive) return orders.filter((order) => order.status === 'Completed');
  return orders
    .filter((order) => order.status !== 'Cancelled')
    .map((order, index) => ({ order, index, rank: rank(order) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.order);
}

/** The new order (the user's own, made in the last minutes) of a `read_records` reply for `tenantId`, or null; a reply for another company has none. */
export function new_order_in(records: Records, tenantId: string): OrderRecord | null {
  if (records.tenantId !== tenantId) return null;
  return records.orders.find((order) => order.isNew) ?? null;
}
