import { format_date } from '../lib/format';
import type { ChosenJob, OrderRecord } from '../shell/commands';
import { ORDER_STATUS_LABELS, T } from './OrdersTable.texts';

/** A status outside the table is shown as it comes. */
export function order_status_label(status: string): string {
  return Object.hasOwn(ORDER_STATUS_LABELS, status)
    ? ORDER_STATUS_LABELS[status as keyof typeof ORDER_STATUS_LABELS]
    : status;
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
            {/* The row's button is drawn over the delivery date: the column is kept as wide as
                the button's text (data-room), the button itself takes no column of its own. */}
            <th scope="col" className="delivery-cell" data-room={T.activate}>
              {T.delivery}
            </th>
            <th scope="col" className="act-cell" />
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
                {showCustomer && (
                  <td className="customer-cell">
                    <span className="customer-name" title={order.customerName}>
                      {order.customerName}
                    </span>
                  </td>
                )}
                <td>
                  <span className={`pill ${order.status.toLowerCase()}`}>{order_status_label(order.status)}</span>
                </td>
                <td className="delivery-cell">
                  <span className="delivery-date">{format_date(order.plannedDeliveryDate)}</span>
                </td>
                <td className="act-cell">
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
