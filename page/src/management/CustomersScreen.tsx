import { useState } from 'react';
import { LoadingLine } from '../components/LoadingLine';
import { PageTitle } from '../components/PageTitle';
import { matches_search } from '../lib/text';
import type { CustomerRecord } from '../shell/commands';
import type { RecordsScreenProps } from './JobsScreen';
import { OrdersTable } from './OrdersTable';

const collator = new Intl.Collator('tr-TR');

export function sort_customers(customers: readonly CustomerRecord[]): CustomerRecord[] {
  return [...customers].sort((a, b) => collator.compare(a.displayName, b.displayName));
}

export function CustomersScreen({ loader, activeJob, busy, onActivate }: RecordsScreenProps) {
  const [search, setSearch] = useState('');
  const [chosenId, setChosenId] = useState<string | null>(null);
  const shown = sort_customers(loader.customers).filter((c) => matches_search(`${c.accountCode} ${c.displayName}`, search));
  const chosen = loader.customers.find((c) => c.id === chosenId) ?? null;
  const theirs = chosen === null ? [] : loader.orders.filter((order) => order.customerId === chosen.id);

  const countLine =
    (shown.length === loader.customers.length
      ? `${shown.length} müşteri`
      : `${shown.length} / ${loader.customers.length} müşteri`) + (loader.customersHasMore ? ' (daha fazlası var)' : '');

  return (
    <>
      <PageTitle
        title="Müşteriler"
        hint="Bir müşteri seçin: işleri sağda görünür."
        actions={
          <button type="button" className="secondary" disabled={loader.loading} onClick={loader.reload}>
            Yenile
          </button>
        }
      />
      <div className="two-pane">
        <div className="stack">
          <input
            type="search"
            aria-label="Kod veya müşteri ara…"
            placeholder="Kod veya müşteri ara…"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {loader.loading ? (
            <LoadingLine text="Müşteriler yükleniyor…" />
          ) : shown.length === 0 ? (
            <div className="empty">
              {loader.customers.length === 0 ? 'Bu firmada müşteri kaydı bulunamadı.' : 'Aramanıza uyan müşteri yok.'}
            </div>
          ) : (
            <>
              <p className="muted">{countLine}</p>
              <div className="pick-list" role="group" aria-label="Müşteriler">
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
              {loader.extending === 'customers' ? 'Yükleniyor…' : 'Daha fazla müşteri yükle'}
            </button>
          )}
        </div>
        <div className="stack">
          {chosen === null ? (
            <div className="empty">Soldan bir müşteri seçin.</div>
          ) : (
            <>
              <div>
                <h2>{chosen.displayName}</h2>
                <p className="muted">
                  {chosen.accountCode} · {theirs.length} iş{loader.ordersHasMore ? ' (yüklenenler arasında)' : ''}
                </p>
              </div>
              <OrdersTable
                orders={theirs}
                activeId={activeJob?.id ?? null}
                busy={busy}
                onActivate={onActivate}
                showCustomer={false}
                empty={
                  loader.ordersHasMore
                    ? 'Yüklenen işler arasında bu müşteriye ait iş yok. Daha fazla iş yükleyip tekrar bakın.'
                    : 'Bu müşteriye ait iş bulunamadı.'
                }
              />
              {loader.ordersHasMore && (
                <div className="row-actions">
                  <button
                    type="button"
                    className="secondary"
                    disabled={loader.extending !== null}
                    onClick={() => loader.loadMore('orders')}
                  >
                    {loader.extending === 'orders' ? 'Yükleniyor…' : 'Daha fazla iş yükle'}
                  </button>
                </div>
              )}
            </>
          )}
        </div>
      </div>
      {loader.failure && (
        <p className="alert" role="alert">
          {loader.failure}
        </p>
      )}
    </>
  );
}
