import { useEffect, useRef } from 'react';
import { Ring } from '../components/Spinner';

export const QUIT_TEXTS = {
  name: 'Uygulamadan çık',
  waiting: 'Aktif veya arka plandaki işlerde yükleme ya da son kontrol bekleniyor.',
  failed: 'Tolvu işlemleri tamamlanamadı. Yine de çıkarsanız yüklenmeyen dosyalar yalnız bu bilgisayarda kalır.',
  status: ' Yüklemeler bekleniyor…',
  wait: 'Yüklenmesini bekle ve çık',
  quit: 'Yine de çık',
  cancel: 'Vazgeç',
} as const;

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
        aria-label={QUIT_TEXTS.name}
        aria-describedby="quit-text"
      >
        <p id="quit-text">{failed ? QUIT_TEXTS.failed : QUIT_TEXTS.waiting}</p>
        {quit.waiting && (
          <p className="muted" role="status">
            <Ring />
            {QUIT_TEXTS.status}
          </p>
        )}
        <div className="row-actions">
          {!failed && (
            <button type="button" disabled={quit.waiting} onClick={onWait}>
              {QUIT_TEXTS.wait}
            </button>
          )}
          <button type="button" className="danger" onClick={onQuit}>
            {QUIT_TEXTS.quit}
          </button>
          <button type="button" className="secondary" onClick={onCancel}>
            {QUIT_TEXTS.cancel}
          </button>
        </div>
      </div>
    </div>
  );
}
