import { useEffect, useRef, useState } from 'react';
import { JobPicker } from '../components/JobPicker';
import { Ring } from '../components/Spinner';
import { useEvents } from '../lib/events';
import { invoke_confirming } from '../lib/prefixes';
import type { ArchiveOpened, Events, OrderRecord } from '../shell/commands';
import { BACK } from './shared.texts';

type ArchiveProgress = Events['archive-progress'];
import { T } from './ArchiveSearchView.texts';

function as_progress(payload: unknown): ArchiveProgress | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { done, total, file } = payload as Record<string, unknown>;
  if (typeof done !== 'number' || typeof total !== 'number') return null;
  return { done, total, file: typeof file === 'string' ? file : '' };
}

/** The result line: what was opened, how many files came down, and the service's note. */
export function opened_text(reply: ArchiveOpened): string {
  let text = T.opened;
  if (reply.downloaded > 0) text += ` (${reply.downloaded} dosya indirildi)`;
  text += '.';
  if (reply.note) text += ` ${reply.note}`;
  return text;
}

/** Opens a completed order's folder read-only, found through the company's order list. */
export function ArchiveSearchView({ tenantId, onBack }: { tenantId: string; onBack: () => void }) {
  const [mark, setMark] = useState<string | null>(null);
  const [progress, setProgress] = useState<ArchiveProgress | null>(null);
  const [result, setResult] = useState('');
  const [error, setError] = useState('');
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  // The progress is not matched to a job: only one opening runs from this view.
  useEvents({ 'archive-progress': (payload) => setProgress(as_progress(payload)) });

  const open = async (order: OrderRecord) => {
    setMark(order.orderNumber);
    setError('');
    setResult('');
    setProgress(null);
    try {
      const reply = await invoke_confirming(
        'archive_open',
        { tenantId, jobId: order.id, confirmFolder: null },
        T.refused,
      );
      if (shown.current) setResult(opened_text(reply));
    } catch (text) {
      if (shown.current) setError(String(text));
    } finally {
      if (shown.current) setMark(null);
    }
  };

  return (
    <div className="archive-view">
      {mark === null ? (
        <JobPicker tenantId={tenantId} title={T.pickerTitle} completedOnly onPick={(order) => void open(order)} />
      ) : (
        <>
          <div className="group-title">{T.title}</div>
          <p className="muted" role="status">
            <Ring /> {mark}
            {T.searching}
          </p>
          {progress && progress.total > 0 && (
            <p className="muted small">
              <progress value={progress.done} max={progress.total} aria-label={T.title} /> {progress.done}/
              {progress.total} dosya indiriliyor{progress.file ? ` · ${progress.file}` : ''}
            </p>
          )}
        </>
      )}
      {result && (
        <p className="note" role="status">
          {result}
        </p>
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <button type="button" className="wide secondary-btn" disabled={mark !== null} onClick={onBack}>
        {BACK}
      </button>
    </div>
  );
}
