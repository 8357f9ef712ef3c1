import { useEffect, useRef, useState } from 'react';
import { JobPicker } from '../components/JobPicker';
import { failure_text } from '../shell/bridge';
import { invoke, type OrderRecord, type PanelState } from '../shell/commands';
import { useEvents } from '../lib/events';
import { find_new_order } from '../lib/orders';
import { ArchiveSearchView } from './ArchiveSearchView';
import { DownloadsMoverView } from './DownloadsMoverView';
import { JobView, type LinkKind } from './JobView';
import { StorageSwitchView } from './StorageSwitchView';
import { T } from './PanelApp.texts';

export type PanelView = 'jobs' | 'archive' | 'mode' | 'downloads' | null;

/** The view a "panel-open" payload asks for. */
export function view_for_payload(payload: unknown): PanelView {
  if (payload === 'downloads') return 'downloads';
  if (payload === 'jobs') return 'jobs';
  return null;
}

function hide(): void {
  invoke('panel_hide').catch(() => undefined);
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
  // Only the latest reload may change what is shown.
  const reloads = useRef(0);

  const setView = (next: PanelView) => {
    setViewState(next);
    setShownSerial((n) => n + 1);
  };

  const reload = async () => {
    const mine = ++reloads.current;
    setError('');
    let reply: PanelState;
    try {
      reply = await invoke('panel_state');
    } catch (reason) {
      if (mine === reloads.current) setError(failure_text(reason));
      return;
    }
    if (mine !== reloads.current || reply === null || typeof reply !== 'object') return;
    setState(reply);
    setOpening(false);
    if (!reply.job || !reply.tenantId) {
      setNewOrder(null);
      return;
    }
    let found: OrderRecord | null = null;
    try {
      found = await find_new_order(reply.tenantId);
    } catch {
      // The new order is only a shortcut; without it the panel shows what it has.
    }
    if (mine === reloads.current) setNewOrder(found);
  };

  useEffect(() => {
    void reload();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') hide();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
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
    try {
      await invoke('panel_select_job', {
        job: { id: order.id, orderNumber: order.orderNumber, customerName: order.customerName },
      });
    } catch (reason) {
      setError(failure_text(reason));
      return;
    }
    setView(null);
    setOpening(true);
  };

  const openLink = (kind: LinkKind) => {
    invoke('panel_open_link', { kind }).catch((reason: unknown) => setError(failure_text(reason)));
  };
  const openFolder = () => {
    invoke('panel_open_folder').catch((reason: unknown) => setError(failure_text(reason)));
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
        notice={state.unavailable ? T.unavailable + state.unavailable : null}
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
        onLink={openLink}
        onFolder={openFolder}
        onPick={(order) => void pick(order)}
        onView={setView}
      />
    );

  return (
    <div className="panel-page">
      <div className="panel-head">
        <span className="panel-title">
          <span className="dot" />
          {T.title}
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
              {state.storageMode === 'network' ? T.network + state.networkRoot : T.tolvu}
            </span>
            <button type="button" className="link" onClick={() => setView('mode')}>
              {T.change}
            </button>
            <button
              type="button"
              className="gear"
              aria-label={T.settings}
              title={T.settingsTip}
              onClick={() => invoke('open_settings').catch(() => undefined)}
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
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
