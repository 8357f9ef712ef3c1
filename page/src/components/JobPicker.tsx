import { useEffect, useMemo, useRef, useState } from 'react';
import { failure_text } from '../shell/bridge';
import { invoke, type OrderRecord, type Records } from '../shell/commands';
import { format_date } from '../lib/format';
import { arrange_orders } from '../lib/orders';
import { matches_search } from '../lib/text';
import { Ring } from './Spinner';

/** Customer pages read for the archive search, page 1 included. */
export const CUSTOMER_PAGE_LIMIT = 30;

export const SWITCH_WARNING =
  'İş değiştirmeden önce açık belgeleri kaydedip kapatın. Y: yeni işe bağlanacak; eski belgeleri Y: üzerinden yeniden kaydetmeyin. Tolvu yüklemeleri arka planda sürer.';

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
  const [orders, setOrders] = useState<OrderRecord[]>([]);
  const [page, setPage] = useState(0);
  const [hasMore, setHasMore] = useState(false);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [codes, setCodes] = useState<ReadonlyMap<string, string>>(new Map());
  const [query, setQuery] = useState('');

  // Bumped when the company changes or the picker goes away: answers of an
  // older epoch are dropped without effect.
  const epoch = useRef(0);

  const loadCustomerCodes = async (first: Records, mine: number) => {
    const map = new Map<string, string>();
    const add = (records: Records) => {
      for (const customer of records.customers) map.set(customer.id, customer.accountCode);
      setCodes(new Map(map));
    };
    add(first);
    let last = first;
    for (let customerPage = 2; last.customersHasMore && customerPage <= CUSTOMER_PAGE_LIMIT; customerPage++) {
      let reply: Records;
      try {
        reply = await invoke('read_records', { tenantId: first.tenantId, customerPage });
      } catch {
        return; // codes only help the search; what was read stays
      }
      if (epoch.current !== mine || reply.tenantId !== first.tenantId) return;
      add(reply);
      last = reply;
    }
  };

  const loadPage = async (n: number, forTenant: string, mine: number) => {
    setLoading(true);
    try {
      const reply = await invoke('read_records', { tenantId: forTenant, orderPage: n });
      if (epoch.current !== mine || reply.tenantId !== forTenant) return;
      setOrders((listed) => {
        const seen = new Set(listed.map((order) => order.id));
        const added = reply.orders.filter((order) => {
          if (seen.has(order.id)) return false;
          seen.add(order.id);
          return true;
        });
        return added.length === 0 ? listed : [...listed, ...added];
      });
      setHasMore(reply.ordersHasMore);
      setPage(n);
      if (completedOnly && n === 1) void loadCustomerCodes(reply, mine);
    } catch (reason) {
      if (epoch.current === mine) setError(failure_text(reason));
    } finally {
      if (epoch.current === mine) setLoading(false);
    }
  };

  useEffect(() => {
    const epochs = epoch;
    const mine = ++epochs.current;
    setOrders([]);
    setHasMore(false);
    setPage(0);
    setCodes(new Map());
    void loadPage(1, tenantId, mine);
    return () => {
      epochs.current++;
    };
    // A new company starts over; the other inputs only change how rows look.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tenantId]);

  const shown = useMemo(() => {
    return arrange_orders(orders, completedOnly).filter((order) => {
      const code = completedOnly ? (codes.get(order.customerId) ?? '') : '';
      return matches_search(`${order.orderNumber} ${order.customerName} ${code}`, query);
    });
  }, [orders, completedOnly, codes, query]);

  const choose = onSelect ?? onPick;

  return (
    <div className="picker">
      <div className="group-title">{title}</div>
      {activeId && !completedOnly && <p className="warn">{SWITCH_WARNING}</p>}
      {notice && (
        <p className="error" role="alert">
          {notice}
        </p>
      )}
      <input
        type="search"
        autoFocus
        value={query}
        placeholder={completedOnly ? 'İş no, müşteri adı veya kodu ara…' : 'İş no veya müşteri ara…'}
        onChange={(event) => setQuery(event.target.value)}
      />
      <div className="pick-rows">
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
              {order.isNew && <span className="new-tag"> Yeni</span>}
            </span>
            <span className="pick-customer">{order.customerName}</span>
            <span className="pick-date">{format_date(order.plannedDeliveryDate)}</span>
          </button>
        ))}
        {loading && orders.length === 0 && (
          <p className="muted">
            <Ring /> İşler yükleniyor…
          </p>
        )}
        {!loading && shown.length === 0 && (
          <p className="muted">
            {completedOnly ? 'Eşleşen tamamlanmış iş yok' : 'Eşleşen iş yok'}
            {hasMore ? ' (daha fazla iş yükleyip tekrar arayın)' : ''}.
          </p>
        )}
      </div>
      {hasMore && (
        <button
          type="button"
          className="wide"
          disabled={loading}
          onClick={() => void loadPage(page + 1, tenantId, epoch.current)}
        >
          {loading ? 'Yükleniyor…' : 'Daha fazla iş yükle'}
        </button>
      )}
      {onCancel && (
        <button type="button" className="wide secondary" onClick={onCancel}>
          Vazgeç
        </button>
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
