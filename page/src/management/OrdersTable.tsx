import { format_date } from '../lib/format';
import type { ChosenJob, OrderRecord } from '../shell/commands';
import { ORDER_STATUS_LABELS, T } from './OrdersTable.texts';

/** A status outside the table is shown as it comes. */
export function order_status_label(status: string): string {
  return Object.hasOwn(ORDER_STATUS_LABELS, status) ? ORDER_STATUS_LABELS[status as keyof typeof ORDER_STATUS_LABELS] : status;
}

export interface OrdersTableProps {
  orders: readonly OrderRecord[];
  activeId: string | null;
  busy: boolean;
  onActivate: (job: ChosenJob) => void;
  /** The empty-state text. */
  empty: string;
  showCustomer?: boolean;
}

export function OrdersTable({ orders, activeId, busy, onActivate, empty, showCustomer = true }: OrdersTableProps) {
  if (orders.length === 0) return <div className="empty">{empty}</div>;
  return (
    <div className="table-wrap">
      <table className="grid">
        <thead>
          <tr>
            <th scope="col">{T.order}</th>
            {showCustomer && <th scope="col">{T.customer}</th>}
            <th scope="col">{T.status}</th>
            <th scope="col">{T.delivery}</th>
            <th scope="col" />
          </tr>
        </thead>
        <tbody>
          {orders.map((order) => {
            const active = order.id === activeId;
            const can = !active && !busy && order.status !== 'Cancelled';
            const activate = () =>
              onActivate({ id: order.id, orderNumber: order.orderNumber, customerName: order.customerName });
            return (
              <tr
                key={order.id}
                className={active ? 'active-row' : undefined}
                onDoubleClick={() => {
                  if (can) activate();
                }}
              >
                <td>
                  <strong>{order.orderNumber}</strong>
                  {active && (
                    <>
                      {' '}
                      <span className="badge">{T.active}</span>
                    </>
                  )}
                </td>
                {showCustomer && <td className="customer-cell">{order.customerName}</td>}
                <td>
                  <span className={`pill ${order.status.toLowerCase()}`}>{order_status_label(order.status)}</span>
                </td>
                <td>{format_date(order.plannedDeliveryDate)}</td>
                <td>
                  {!active && (
                    <button type="button" className="row-act" disabled={!can} onClick={activate}>
                      {T.activate}
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
