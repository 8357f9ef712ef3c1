import { useEffect, useRef, useState } from 'react';
import { Ring } from '../components/Spinner';
import { useCommand } from '../lib/command';
import { T } from './QuitDialog.texts';

export interface QuitDialogProps {
  /** Files still waiting, as the tray's check counted them; kept, not shown. */
  count: number;
  /** Closes the dialog without quitting. */
  onCancel: () => void;
  /** Closes the dialog and shows why the quit failed. */
  onFailed: (text: string) => void;
}

/**
 * Asks whether to wait for the uploads before quitting. A quit's answer
 * counts only while this dialog is shown: a closed or newer dialog ignores it.
 */
export function QuitDialog({ onCancel, onFailed }: QuitDialogProps) {
  const quitApp = useCommand('quit_app');
  const [waiting, setWaiting] = useState(false);
  // What a quit answered when it came back: the files left.
  const [left, setLeft] = useState<number | null>(null);
  const failed = left !== null && left > 0;
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    card.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, []);
  // Escape answers as "Vazgeç" does, wherever the focus is; Tab and Shift+Tab go round the
  // dialog's buttons, never to the screen behind it.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onCancel();
        return;
      }
      // The desktop reports Shift+Tab as a key of its own ("ISO_Left_Tab"), which WebKit does not
      // always name "Tab": its place on the keyboard tells it.
      const tab = event.key === 'Tab' || event.code === 'Tab';
      if (!tab || !card.current) return;
      const buttons = [...card.current.querySelectorAll<HTMLButtonElement>('button:not(:disabled)')];
      if (buttons.length === 0) return;
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const next =
        at < 0
          ? event.shiftKey
            ? buttons.length - 1
            : 0
          : (at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
      event.preventDefault();
      buttons[next]!.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onCancel]);

  const go = async (wait: boolean) => {
    setWaiting(wait);
    const answer = await quitApp({ wait });
    if (!answer.ok) return onFailed(answer.error);
    setWaiting(false);
    setLeft(answer.value);
  };

  return (
    <div className="overlay">
      <div
        ref={card}
        className="dialog stack"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="quit-title"
        aria-describedby="quit-text"
      >
        <h2 id="quit-title">{T.name}</h2>
        <p id="quit-text">{failed ? T.failed : T.waiting}</p>
        {waiting && (
          <p className="muted" role="status">
            <Ring /> {T.status}
          </p>
        )}
        <div className="row-actions dialog-actions">
          {!failed && (
            <button type="button" disabled={waiting} onClick={() => void go(true)}>
              {T.wait}
            </button>
          )}
          <button type="button" className="danger" onClick={() => void go(false)}>
            {T.quit}
          </button>
          <button type="button" className="secondary" onClick={onCancel}>
            {T.cancel}
          </button>
        </div>
      </div>
    </div>
  );
}
