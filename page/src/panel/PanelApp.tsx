import { useEffect, useState } from 'react';
import { ErrorLine } from '../components/ErrorLine';
import { JobPicker } from '../components/JobPicker';
import type { Events, OrderRecord, PanelState } from '../shell/commands';
import { useCommand } from '../lib/command';
import { useEvents } from '../lib/events';
import { new_order_in } from '../lib/orders';
import { ArchiveSearchView } from './ArchiveSearchView';
import { DownloadsMoverView } from './DownloadsMoverView';
import { JobView, type LinkKind } from './JobView';
import { StorageSwitchView } from './StorageSwitchView';
import { T } from './PanelApp.texts';

export type PanelView = 'jobs' | 'archive' | 'mode' | 'downloads' | null;

/** The view a "panel-open" payload asks for; any other text than these asks for none. */
export function view_for_payload(payload: Events['panel-open']): PanelView {
  if (payload === 'downloads') return 'downloads';
  if (payload === 'jobs') return 'jobs';
  return null;
}

/** The panel window's face: the active job at a glance and the actions around it. */
export function PanelApp() {
  const [state, setState] = useState<PanelState | null>(null);
  const [error, setError] = useState('');
  const [view, setViewState] = useState<PanelView>(null);
  // Bumped whenever a view is asked for, so a view shown anew starts fresh.
  const [shownSerial, setShownSerial] = useState(0);
  const [newOrder, setNewOrder] = useState<OrderRecord | null>(null);
  const [opening, setOpening] = useState(false);
  const readState = useCommand('panel_state');
  const readOrders = useCommand('read_records');
  const selectJob = useCommand('panel_select_job');
  const openLinkCommand = useCommand('panel_open_link');
  const openFolderCommand = useCommand('panel_open_folder');
  const hideCommand = useCommand('panel_hide');
  const openSettings = useCommand('open_settings');

  const hide = () => void hideCommand();

  const setView = (next: PanelView) => {
    setViewState(next);
    setShownSerial((n) => n + 1);
  };

  // Only the latest reload may change what is shown.
  const reload = async () => {
    setError('');
    const answer = await readState();
    if (!answer.ok) return setError(answer.error);
    const reply = answer.value;
    setState(reply);
    setOpening(false);
    if (!reply.job || !reply.tenantId) return setNewOrder(null);
    // The new order is only a shortcut; without it the panel shows what it has.
    const tenantId = reply.tenantId;
    const orders = await readOrders({ tenantId, orderPage: 1 });
    setNewOrder(orders.ok ? new_order_in(orders.value, tenantId) : null);
  };

  useEffect(() => {
    void reload();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') hide();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
    // Read once when the page loads; the events read again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEvents({
    'panel-open': (payload) => {
      setView(view_for_payload(payload));
      void reload();
    },
    'panel-refresh': () => {
      setView(null);
      void reload();
    },
  });

  const pick = async (order: OrderRecord) => {
    const answer = await selectJob({
      job: { id: order.id, orderNumber: order.orderNumber, customerName: order.customerName },
    });
    if (!answer.ok) return setError(answer.error);
    setView(null);
    setOpening(true);
  };

  const openLink = async (kind: LinkKind) => {
    const answer = await openLinkCommand({ kind });
    if (!answer.ok) setError(answer.error);
  };
  const openFolder = async () => {
    const answer = await openFolderCommand();
    if (!answer.ok) setError(answer.error);
  };

  let body = null;
  if (!state) body = null;
  else if (opening)
    body = (
      <p className="muted" role="status">
        {T.opening}
      </p>
    );
  else if (view === 'archive' && state.tenantId)
    body = <ArchiveSearchView key={shownSerial} tenantId={state.tenantId} onBack={() => setView(null)} />;
  else if (view === 'mode')
    body = (
      <StorageSwitchView
        key={shownSerial}
        mode={state.storageMode}
        onClose={() => setView(null)}
        onSwitched={() => {
          setView(null);
          void reload();
        }}
      />
    );
  else if ((view === 'jobs' || state.openPicker) && state.tenantId)
    body = (
      <JobPicker
        key={shownSerial}
        tenantId={state.tenantId}
        activeId={state.job?.jobId ?? null}
        title={state.job ? T.switchTitle : T.chooseTitle}
        notice={state.unavailable ? T.unavailable(state.unavailable) : null}
        onPick={(order) => void pick(order)}
        onCancel={state.job ? () => setView(null) : undefined}
      />
    );
  else if (view === 'downloads')
    body = <DownloadsMoverView key={shownSerial} hasJob={!!state.job} onBack={() => setView(null)} />;
  else if (state.job)
    body = (
      <JobView
        state={{ ...state, job: state.job }}
        newOrder={newOrder}
        onLink={(kind) => void openLink(kind)}
        onFolder={() => void openFolder()}
        onPick={(order) => void pick(order)}
        onView={setView}
      />
    );

  return (
    <div className="panel-page">
      <div className="panel-head">
        <span className="panel-title">
          <span className="dot" /> {T.title}
        </span>
        <button type="button" className="close" aria-label={T.close} onClick={hide}>
          ×
        </button>
      </div>
      {state && (
        <div className="card storage-head">
          <div className="company-name">{state.companyName ?? T.noCompany}</div>
          <div className="storage-row">
            <span className="storage-line">
              {state.storageMode === 'network' ? T.network(state.networkRoot) : T.tolvu}
            </span>
            <button type="button" className="link" onClick={() => setView('mode')}>
              {T.change}
            </button>
            <button
              type="button"
              className="gear"
              aria-label={T.settings}
              title={T.settingsTip}
              onClick={() => void openSettings()}
            >
              ⚙
            </button>
          </div>
        </div>
      )}
      {body}
      {state?.offline && (
        <p className="warn" role="status">
          {T.offline}
        </p>
      )}
      <ErrorLine text={error} className="error" />
    </div>
  );
}
