import { useEffect, useState } from 'react';
import { ErrorLine } from '../components/ErrorLine';
import { useCommand } from '../lib/command';
import type { StorageMode, SwitchCheck } from '../shell/commands';
import { show_failure } from '../lib/prefixes';
import { BACK, CANCEL } from './shared.texts';
import { MODE_LABELS, T } from './StorageSwitchView.texts';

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
  const label = MODE_LABELS[target];
  const [check, setCheck] = useState<SwitchCheck | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const checkSwitch = useCommand('storage_switch_check');
  const storageSwitch = useCommand('storage_switch');
  const openSettings = useCommand('open_settings');

  // Asked once when shown (the target only changes with the storage mode, which shows the view anew).
  useEffect(() => {
    void checkSwitch({ target }).then((answer) => {
      if (!answer.ok) return setError(answer.error);
      setCheck(answer.value);
      if (answer.value.status === 'needsSettings') void openSettings();
    });
  }, [checkSwitch, openSettings, target]);

  const go = async (wait: boolean) => {
    setBusy(true);
    setError('');
    const answer = await storageSwitch({ target, wait });
    if (answer.ok) {
      // The view goes away with the switch; the busy mark goes with it.
      onSwitched();
      return;
    }
    setError(show_failure(answer.error));
    setBusy(false);
  };

  const reopen = check && <p className="confirm">{T.reopen(label, check.sentence)}</p>;

  let body;
  if (!check) body = <p className="muted">{T.checking}</p>;
  else if (check.status === 'needsSettings')
    body = (
      <>
        <ErrorLine text={check.message} className="error" />
        <p className="muted small">{T.settingsHint}</p>
      </>
    );
  else if (check.status === 'same') body = <p className="muted">{T.same}</p>;
  else if (check.status === 'wait')
    body = (
      <>
        <p className="confirm">{T.unsent(check.unsent)}</p>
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
      <div className="group-title">{T.title(label.toLocaleUpperCase('tr-TR'))}</div>
      {body}
      {(!check || check.status === 'needsSettings') && (
        <button type="button" className="wide secondary-btn" onClick={onClose}>
          {BACK}
        </button>
      )}
      <ErrorLine text={error} className="error" />
    </div>
  );
}
