import { useEffect, useRef } from 'react';
import { Ring } from '../components/Spinner';
import { T } from './QuitDialog.texts';

export interface QuitState {
  /** Files still waiting, as the tray's check counted them; kept, not shown. */
  count: number;
  waiting: boolean;
  /** What a waiting quit answered when it came back, or null. */
  failed: number | null;
}

export interface QuitDialogProps {
  quit: QuitState;
  onWait: () => void;
  onQuit: () => void;
  onCancel: () => void;
}

/** Asks whether to wait for the uploads before quitting. */
export function QuitDialog({ quit, onWait, onQuit, onCancel }: QuitDialogProps) {
  const failed = quit.failed !== null && quit.failed > 0;
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    card.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, []);
  return (
    <div className="overlay">
      <div
        ref={card}
        className="dialog stack"
        role="alertdialog"
        aria-modal="true"
        aria-label={T.name}
        aria-describedby="quit-text"
      >
        <p id="quit-text">{failed ? T.failed : T.waiting}</p>
        {quit.waiting && (
          <p className="muted" role="status">
            <Ring />
            {T.status}
          </p>
        )}
        <div className="row-actions">
          {!failed && (
            <button type="button" disabled={quit.waiting} onClick={onWait}>
              {T.wait}
            </button>
          )}
          <button type="button" className="danger" onClick={onQuit}>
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
