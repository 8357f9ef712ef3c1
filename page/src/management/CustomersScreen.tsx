import { useState } from 'react';
import { LoadingLine } from '../components/LoadingLine';
import { PageTitle } from '../components/PageTitle';
import { matches_search } from '../lib/text';
import type { CustomerRecord } from '../shell/commands';
import type { RecordsScreenProps } from './JobsScreen';
import { OrdersTable } from './OrdersTable';
import { T } from './CustomersScreen.texts';
import { ErrorLine } from '../components/ErrorLine';

const collator = new Intl.Collator('tr-TR');

export function sort_customers(customers: readonly CustomerRecord[]): CustomerRecord[] {
  return [...customers].sort((a, b) => collator.compare(a.displayName, b.displayName));
}

export function CustomersScreen({ loader, activeJob, busy, onActivate }: RecordsScreenProps) {
  const [search, setSearch] = useState('');
  const [chosenId, setChosenId] = useState<string | null>(null);
  const shown = sort_customers(loader.customers).filter((c) =>
    matches_search(`${c.accountCode} ${c.displayName}`, search),
  );
  const chosen = loader.customers.find((c) => c.id === chosenId) ?? null;
  const theirs = chosen === null ? [] : loader.orders.filter((order) => order.customerId === chosen.id);

  const countLine = T.count(shown.length, loader.customers.length, loader.customersHasMore);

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
      <div className="two-pane">
        <div className="stack">
          <input
            type="search"
            aria-label={T.search}
            placeholder={T.search}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {loader.loading ? (
            <LoadingLine text={T.loading} />
          ) : shown.length === 0 ? (
            <div className="empty">{loader.customers.length === 0 ? T.none : T.noMatch}</div>
          ) : (
            <>
              <p className="muted">{countLine}</p>
              <div className="pick-list" role="group" aria-label={T.list}>
                {shown.map((customer) => (
                  <button
                    key={customer.id}
                    type="button"
                    className={customer.id === chosenId ? 'on' : undefined}
                    aria-pressed={customer.id === chosenId}
                    onClick={() => setChosenId(customer.id)}
                  >
                    <strong>{customer.displayName}</strong> <small>{customer.accountCode}</small>
                  </button>
                ))}
              </div>
            </>
          )}
          {loader.customersHasMore && (
            <button
              type="button"
              className="secondary"
              disabled={loader.extending !== null}
              onClick={() => loader.loadMore('customers')}
            >
              {loader.extending === 'customers' ? T.moreLoading : T.moreCustomers}
            </button>
          )}
        </div>
        <div className="stack">
          {chosen === null ? (
            <div className="empty">{T.choose}</div>
          ) : (
            <>
              <div>
                <h2>{chosen.displayName}</h2>
                <p className="muted">{T.jobs(chosen.accountCode, theirs.length, loader.ordersHasMore)}</p>
              </div>
              <OrdersTable
                orders={theirs}
                activeId={activeJob?.id ?? null}
                busy={busy}
                onActivate={onActivate}
                showCustomer={false}
                empty={loader.ordersHasMore ? T.noneLoaded : T.noneAtAll}
              />
              {loader.ordersHasMore && (
                <div className="row-actions">
                  <button
                    type="button"
                    className="secondary"
                    disabled={loader.extending !== null}
                    onClick={() => loader.loadMore('orders')}
                  >
                    {loader.extending === 'orders' ? T.moreLoading : T.moreOrders}
                  </button>
                </div>
              )}
            </>
          )}
        </div>
      </div>
      <ErrorLine text={loader.failure} />
    </>
  );
}
