import { useEffect, useRef, useState } from 'react';
import { failure_text } from '../shell/bridge';
import { invoke, type StorageMode } from '../shell/commands';
import { settings_message } from '../lib/prefixes';
import { BACK, CANCEL } from './shared.texts';
import type { SwitchCheck } from './types';
import { T } from './StorageSwitchView.texts';

const LABELS: Record<StorageMode, string> = { tolvu: 'Tolvu', network: 'Ağ klasörü' };

function open_settings(): void {
  invoke('open_settings').catch(() => undefined);
}

export interface StorageSwitchViewProps {
  mode: StorageMode;
  /** Leaves the view without switching. */
  onClose: () => void;
  /** Called after a switch succeeded. */
  onSwitched: () => void;
}

/** Moves the active job to the other storage mode, after saying what that means. */
export function StorageSwitchView({ mode, onClose, onSwitched }: StorageSwitchViewProps) {
  const target: StorageMode = mode === 'tolvu' ? 'network' : 'tolvu';
  const label = LABELS[target];
  const [check, setCheck] = useState<SwitchCheck | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    invoke('storage_switch_check', { target }).then(
      (reply) => {
        if (!shown.current) return;
        const answer = reply as SwitchCheck;
        setCheck(answer);
        if (answer.status === 'needsSettings') open_settings();
      },
      (reason) => {
        if (shown.current) setError(failure_text(reason));
      },
    );
    return () => {
      shown.current = false;
    };
  }, []);

  const go = async (wait: boolean) => {
    setBusy(true);
    setError('');
    try {
      await invoke('storage_switch', { target, wait });
    } catch (reason) {
      if (!shown.current) return;
      const text = failure_text(reason);
      const message = settings_message(text);
      if (message !== null) open_settings();
      setError(message ?? text);
      setBusy(false);
      return;
    }
    // The view goes away with the switch; the busy mark goes with it.
    if (shown.current) onSwitched();
  };

  const reopen = check && (
    <p className="confirm">
      {T.reopenStart}
      {label}
      {T.reopenEnd}
      {check.sentence}
    </p>
  );

  let body;
  if (!check) body = <p className="muted">{T.checking}</p>;
  else if (check.status === 'needsSettings')
    body = (
      <>
        <p className="error" role="alert">
          {check.message}
        </p>
        <p className="muted small">{T.settingsHint}</p>
      </>
    );
  else if (check.status === 'same') body = <p className="muted">{T.same}</p>;
  else if (check.status === 'wait')
    body = (
      <>
        <p className="confirm">
          {check.unsent}
          {T.unsent}
        </p>
        {reopen}
        <div className="row-actions">
          <button type="button" disabled={busy} onClick={() => void go(true)}>
            {busy ? T.waiting : T.wait}
          </button>
          <button type="button" disabled={busy} onClick={onClose}>
            {CANCEL}
          </button>
        </div>
      </>
    );
  else
    body = (
      <>
        {reopen}
        <div className="row-actions">
          <button type="button" disabled={busy} onClick={() => void go(false)}>
            {busy ? T.going : T.go}
          </button>
          <button type="button" onClick={onClose}>
            {CANCEL}
          </button>
        </div>
      </>
    );

  return (
    <div className="mode-view">
      <div className="group-title">
        {T.title}
        {label.toLocaleUpperCase('tr-TR')}
      </div>
      {body}
      {(!check || check.status === 'needsSettings') && (
        <button type="button" className="wide secondary-btn" onClick={onClose}>
          {BACK}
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
