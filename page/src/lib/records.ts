import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, type ArgsOf, type CustomerRecord, type OrderRecord, type Records } from '../shell/commands';
import { outcome_of } from './command';

export type RecordList = 'customers' | 'orders';

export interface RecordPagesOptions {
  /** Asks for order page 1 by its number (the job picker's way); without it the first read names no page. */
  namedFirstPage?: boolean;
  /** After the first read, reads the further customer pages up to this page, quietly: a failure or another company's answer ends it. */
  customersUpTo?: number;
  /** A failure stays until the next failure; without it a new request clears it. */
  keepFailure?: boolean;
}

export interface RecordPages {
  customers: CustomerRecord[];
  orders: OrderRecord[];
  customersHasMore: boolean;
  ordersHasMore: boolean;
  /** The first pages are being read. */
  loading: boolean;
  /** The list being extended by `loadMore`, or null. */
  extending: RecordList | null;
  failure: string;
  loadMore(list: RecordList): void;
  /** Reads the first pages anew; further pages are read again from page 2. */
  reload(): void;
}

interface State {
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

function fresh(tenantId: string, failure = ''): State {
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
    failure,
  };
}

/** `held` with the records of `more` whose id it lacks, in their order; a record already held keeps its first copy. */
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

/** The list `list` of `state` extended by the page `page` of `reply`. */
function extended(state: State, list: RecordList, page: number, reply: Records): State {
  return list === 'customers'
    ? {
        ...state,
        customers: append(state.customers, reply.customers),
        customersHasMore: reply.customersHasMore,
        customersPage: page,
      }
    : { ...state, orders: append(state.orders, reply.orders), ordersHasMore: reply.ordersHasMore, ordersPage: page };
}

/**
 * A company's customers and orders, read page by page with `read_records`.
 * A new company starts from nothing; an answer about another company changes
 * nothing but the loading marks; an answer of a read that a reload, another
 * company or leaving the screen overtook is dropped.
 */
export function useRecordPages(tenantId: string, options: RecordPagesOptions = {}): RecordPages {
  const { namedFirstPage = false, customersUpTo = 0, keepFailure = false } = options;
  const [state, setState] = useState<State>(() => fresh(tenantId));
  const [reloads, setReloads] = useState(0);
  // Every read of the first pages opens a generation; a read of an older one is dropped.
  const generation = useRef(0);
  const current = useRef(state);
  current.current = state;
  const clear = (failure: string) => (keepFailure ? failure : '');

  /** Reads a page for the current generation; null when the answer is to be dropped. */
  const read = useCallback(async (args: ArgsOf<'read_records'>) => {
    const mine = generation.current;
    const answer = await outcome_of(invoke('read_records', args));
    return mine === generation.current ? answer : null;
  }, []);

  useEffect(() => {
    const counter = generation;
    counter.current++;
    setState((s) =>
      s.tenantId === tenantId
        ? { ...s, loading: true, failure: clear(s.failure), extending: null }
        : fresh(tenantId, clear(s.failure)),
    );
    void (async () => {
      const answer = await read(namedFirstPage ? { tenantId, orderPage: 1 } : { tenantId });
      if (answer === null) return;
      if (!answer.ok) return setState((s) => ({ ...s, failure: answer.error, loading: false }));
      const first = answer.value;
      if (first.tenantId !== tenantId) return setState((s) => ({ ...s, loading: false }));
      setState((s) => ({
        ...s,
        customers: first.customers,
        orders: first.orders,
        customersHasMore: first.customersHasMore,
        ordersHasMore: first.ordersHasMore,
        customersPage: 1,
        ordersPage: 1,
        loading: false,
      }));
      let more = first.customersHasMore;
      for (let page = 2; more && page <= customersUpTo; page++) {
        const next = await read({ tenantId, customerPage: page });
        if (next === null || !next.ok || next.value.tenantId !== tenantId) return;
        const reply = next.value;
        setState((s) => extended(s, 'customers', page, reply));
        more = reply.customersHasMore;
      }
    })();
    return () => {
      counter.current++;
    };
    // The options are fixed for a screen's life; only another company or a reload reads anew.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tenantId, reloads]);

  const loadMore = useCallback(
    (list: RecordList) => {
      const held = current.current;
      const page = (list === 'customers' ? held.customersPage : held.ordersPage) + 1;
      const tenant = held.tenantId;
      setState((s) => ({ ...s, extending: list, failure: keepFailure ? s.failure : '' }));
      void read(
        list === 'customers' ? { tenantId: tenant, customerPage: page } : { tenantId: tenant, orderPage: page },
      ).then((answer) => {
        if (answer === null) return;
        if (!answer.ok) return setState((s) => ({ ...s, failure: answer.error, extending: null }));
        const reply = answer.value;
        setState((s) =>
          reply.tenantId === s.tenantId
            ? { ...extended(s, list, page, reply), extending: null }
            : { ...s, extending: null },
        );
      });
    },
    [read, keepFailure],
  );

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
