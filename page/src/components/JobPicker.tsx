import { useMemo, useRef, useState } from 'react';
import type { OrderRecord } from '../shell/commands';
import { format_date } from '../lib/format';
import { arrange_orders } from '../lib/orders';
import { useRecordPages } from '../lib/records';
import { useMoreBelow } from '../lib/scroll';
import { matches_search } from '../lib/text';
import { ErrorLine } from './ErrorLine';
import { Ring } from './Spinner';
import { T } from './JobPicker.texts';

/** Customer pages read for the archive search, page 1 included. */
export const CUSTOMER_PAGE_LIMIT = 30;

/** The warning above the list when the pick replaces an active job. */
export const SWITCH_WARNING = T.switchWarning;

export interface JobPickerProps {
  tenantId: string;
  activeId?: string | null;
  title: string;
  notice?: string | null;
  onPick?: (order: OrderRecord) => void;
  onSelect?: (order: OrderRecord) => void;
  selectedId?: string | null;
  onCancel?: () => void;
  /** Archive mode: completed orders only, searchable by customer code too. */
  completedOnly?: boolean;
}

/** A searchable list of a company's orders, read page by page. */
export function JobPicker({
  tenantId,
  activeId,
  title,
  notice,
  onPick,
  onSelect,
  selectedId,
  onCancel,
  completedOnly = false,
}: JobPickerProps) {
  const pages = useRecordPages(tenantId, {
    namedFirstPage: true,
    customersUpTo: completedOnly ? CUSTOMER_PAGE_LIMIT : 0,
    keepFailure: true,
  });
  const [query, setQuery] = useState('');
  const orders = pages.orders;
  const loading = pages.loading || pages.extending === 'orders';

  // Codes only help the archive search; they come from the customer pages read so far.
  const codes = useMemo(
    () => new Map(completedOnly ? pages.customers.map((customer) => [customer.id, customer.accountCode]) : []),
    [completedOnly, pages.customers],
  );

  const shown = useMemo(() => {
    return arrange_orders(orders, completedOnly).filter((order) => {
      const code = completedOnly ? (codes.get(order.customerId) ?? '') : '';
      return matches_search(`${order.orderNumber} ${order.customerName} ${code}`, query);
    });
  }, [orders, completedOnly, codes, query]);

  const choose = onSelect ?? onPick;
  // Where the list scrolls on its own (the wizard's job step), its cut edge fades.
  const list = useRef<HTMLDivElement>(null);
  useMoreBelow(list);

  return (
    <div className="picker">
      <div className="group-title">{title}</div>
      {activeId && !completedOnly && <p className="warn">{SWITCH_WARNING}</p>}
      <ErrorLine text={notice} className="error" />
      <input
        type="search"
        autoFocus
        value={query}
        placeholder={completedOnly ? T.searchArchive : T.search}
        onChange={(event) => setQuery(event.target.value)}
      />
      <div className="pick-rows" ref={list}>
        {shown.map((order) => (
          <button
            key={order.id}
            type="button"
            className={order.id === selectedId ? 'pick-row on' : 'pick-row'}
            disabled={!!activeId && order.id === activeId}
            onClick={() => choose?.(order)}
          >
            <span className="pick-no">
              <b>{order.orderNumber}</b>
              {order.isNew && <span className="new-tag"> {T.newTag}</span>}
            </span>
            <span className="pick-customer">{order.customerName}</span>
            <span className="pick-date">{format_date(order.plannedDeliveryDate)}</span>
          </button>
        ))}
        {loading && orders.length === 0 && (
          <p className="muted">
            <Ring /> {T.loading}
          </p>
        )}
        {!loading && shown.length === 0 && (
          <p className="muted">
            {completedOnly ? T.noArchiveMatch(pages.ordersHasMore) : T.noMatch(pages.ordersHasMore)}
          </p>
        )}
      </div>
      {pages.ordersHasMore && (
        <button type="button" className="wide" disabled={loading} onClick={() => pages.loadMore('orders')}>
          {loading ? T.moreLoading : T.more}
        </button>
      )}
      {onCancel && (
        <button type="button" className="wide secondary" onClick={onCancel}>
          {T.cancel}
        </button>
      )}
      <ErrorLine text={pages.failure} className="error" />
    </div>
  );
}
