import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, type CustomerRecord, type OrderRecord } from '../shell/commands';

export type RecordList = 'customers' | 'orders';

interface LoaderState {
  tenantId: string;
  customers: CustomerRecord[];
  orders: OrderRecord[];
  customersHasMore: boolean;
  ordersHasMore: boolean;
  customersPage: number;
  ordersPage: number;
  loading: boolean;
  extending: RecordList | null;
  failure: string;
}

export interface RecordsLoader {
  customers: CustomerRecord[];
  orders: OrderRecord[];
  customersHasMore: boolean;
  ordersHasMore: boolean;
  loading: boolean;
  /** The list being extended by `loadMore`, or null. */
  extending: RecordList | null;
  failure: string;
  loadMore(list: RecordList): void;
  reload(): void;
}

function fresh(tenantId: string): LoaderState {
  return {
    tenantId,
    customers: [],
    orders: [],
    customersHasMore: false,
    ordersHasMore: false,
    customersPage: 1,
    ordersPage: 1,
    loading: true,
    extending: null,
    failure: '',
  };
}

function append<T extends { id: string }>(held: T[], more: T[]): T[] {
  const ids = new Set(held.map((record) => record.id));
  const added: T[] = [];
  for (const record of more) {
    if (ids.has(record.id)) continue;
    ids.add(record.id);
    added.push(record);
  }
  return added.length === 0 ? held : [...held, ...added];
}

/**
 * A company's customers and orders, read page by page; shared by the jobs and
 * customers screens so that switching between them keeps what was loaded.
 */
export function useRecordsLoader(tenantId: string): RecordsLoader {
  const [state, setState] = useState<LoaderState>(() => fresh(tenantId));
  const [reloads, setReloads] = useState(0);
  // Every load gets a number; an answer of an older load (or after the loader
  // went away) is dropped, and so is a page asked for before it.
  const generation = useRef(0);
  const current = useRef(state);
  current.current = state;

  useEffect(() => {
    const counter = generation;
    const load = ++counter.current;
    setState((s) => (s.tenantId === tenantId ? { ...s, loading: true, failure: '', extending: null } : fresh(tenantId)));
    invoke('read_records', { tenantId }).then(
      (reply) => {
        if (load !== counter.current) return;
        if (reply.tenantId !== tenantId) {
          setState((s) => ({ ...s, loading: false }));
          return;
        }
        setState((s) => ({
          ...s,
          customers: reply.customers,
          orders: reply.orders,
          customersHasMore: reply.customersHasMore,
          ordersHasMore: reply.ordersHasMore,
          customersPage: 1,
          ordersPage: 1,
          loading: false,
        }));
      },
      (text: string) => {
        if (load !== counter.current) return;
        setState((s) => ({ ...s, failure: text, loading: false }));
      },
    );
    return () => {
      counter.current++;
    };
  }, [tenantId, reloads]);

  const loadMore = useCallback((list: RecordList) => {
    const load = generation.current;
    const held = current.current;
    const page = (list === 'customers' ? held.customersPage : held.ordersPage) + 1;
    const tenant = held.tenantId;
    setState((s) => ({ ...s, extending: list, failure: '' }));
    const args = list === 'customers' ? { tenantId: tenant, customerPage: page } : { tenantId: tenant, orderPage: page };
    invoke('read_records', args).then(
      (reply) => {
        if (load !== generation.current) return;
        setState((s) => {
          if (reply.tenantId !== s.tenantId) return { ...s, extending: null };
          return list === 'customers'
            ? { ...s, customers: append(s.customers, reply.customers), customersHasMore: reply.customersHasMore, customersPage: page, extending: null }
            : { ...s, orders: append(s.orders, reply.orders), ordersHasMore: reply.ordersHasMore, ordersPage: page, extending: null };
        });
      },
      (text: string) => {
        if (load !== generation.current) return;
        setState((s) => ({ ...s, failure: text, extending: null }));
      },
    );
  }, []);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  return {
    customers: state.customers,
    orders: state.orders,
    customersHasMore: state.customersHasMore,
    ordersHasMore: state.ordersHasMore,
    loading: state.loading,
    extending: state.extending,
    failure: state.failure,
    loadMore,
    reload,
  };
}
