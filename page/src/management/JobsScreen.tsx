import { useState } from 'react';
import { LoadingLine } from '../components/LoadingLine';
import { PageTitle } from '../components/PageTitle';
import { matches_search } from '../lib/text';
import type { ChosenJob, OrderRecord } from '../shell/commands';
import { ActiveJobCard } from './ActiveJobCard';
import { OrdersTable } from './OrdersTable';
import type { RecordPages } from '../lib/records';
import { T } from './JobsScreen.texts';
import { ErrorLine } from '../components/ErrorLine';

export type StatusFilter = 'open' | 'completed' | 'all';

const FILTERS: { id: StatusFilter; label: string }[] = [
  { id: 'open', label: T.open },
  { id: 'completed', label: T.completed },
  { id: 'all', label: T.all },
];

export function matches_status_filter(order: OrderRecord, filter: StatusFilter): boolean {
  if (filter === 'all') return true;
  if (filter === 'completed') return order.status === 'Completed';
  return order.status !== 'Completed' && order.status !== 'Cancelled';
}

export interface RecordsScreenProps {
  loader: RecordPages;
  activeJob: ChosenJob | null;
  /** An activation runs. */
  busy: boolean;
  onActivate: (job: ChosenJob) => void;
}

export function JobsScreen({ loader, activeJob, busy, onActivate }: RecordsScreenProps) {
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<StatusFilter>('open');
  const shown = loader.orders.filter(
    (order) =>
      matches_status_filter(order, filter) && matches_search(`${order.orderNumber} ${order.customerName}`, search),
  );
  return (
    <>
      <PageTitle
        title={T.title}
        hint={T.hint}
        actions={
          <button type="button" className="secondary" disabled={loader.loading} onClick={loader.reload}>
            {T.reload}
          </button>
        }
      />
      <ActiveJobCard job={activeJob} />
      <div className="toolbar">
        <input
          type="search"
          aria-label={T.search}
          placeholder={T.search}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <div className="segmented" role="group" aria-label={T.filter}>
          {FILTERS.map((f) => (
            <button
              key={f.id}
              type="button"
              className={f.id === filter ? 'on' : undefined}
              aria-pressed={f.id === filter}
              onClick={() => setFilter(f.id)}
            >
              {f.label}
            </button>
          ))}
        </div>
      </div>
      {loader.loading ? (
        <LoadingLine text={T.loading} />
      ) : (
        <OrdersTable
          orders={shown}
          activeId={activeJob?.id ?? null}
          busy={busy}
          onActivate={onActivate}
          empty={loader.orders.length === 0 ? T.none : T.noMatch}
        />
      )}
      {loader.ordersHasMore && (
        <div className="row-actions">
          <button
            type="button"
            className="secondary"
            disabled={loader.loading || loader.extending !== null}
            onClick={() => loader.loadMore('orders')}
          >
            {loader.extending === 'orders' ? T.moreLoading : T.more}
          </button>
        </div>
      )}
      <ErrorLine text={loader.failure} />
    </>
  );
}
