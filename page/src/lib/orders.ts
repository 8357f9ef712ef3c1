import { invoke, type OrderRecord } from '../shell/commands';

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

/**
 * The company's new order (the user's own, made in the last minutes), or null.
 * A reply for another company counts as none; a failure rejects with its text.
 */
export async function find_new_order(tenantId: string): Promise<OrderRecord | null> {
  const records = await invoke('read_records', { tenantId, orderPage: 1 });
  if (records.tenantId !== tenantId) return null;
  return records.orders.find((order) => order.isNew) ?? null;
}
