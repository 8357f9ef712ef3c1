import { useState } from 'react';
import { ErrorLine } from '../components/ErrorLine';
import { JobPicker } from '../components/JobPicker';
import { Ring } from '../components/Spinner';
import { useEvents } from '../lib/events';
import { useConfirming } from '../lib/prefixes';
import type { ArchiveOpened, Events, OrderRecord } from '../shell/commands';
import { BACK } from './shared.texts';
import { T } from './ArchiveSearchView.texts';

type ArchiveProgress = Events['archive-progress'];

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
  const openArchive = useConfirming('archive_open', T.refused);

  // The progress is not matched to a job: only one opening runs from this view.
  useEvents({ 'archive-progress': setProgress });

  const open = async (order: OrderRecord) => {
    setMark(order.orderNumber);
    setError('');
    setResult('');
    setProgress(null);
    const answer = await openArchive({ tenantId, jobId: order.id, confirmFolder: null });
    if (answer.ok) setResult(opened_text(answer.value));
    else setError(answer.error);
    setMark(null);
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
      <ErrorLine text={error} className="error" />
      <button type="button" className="wide secondary-btn" disabled={mark !== null} onClick={onBack}>
        {BACK}
      </button>
    </div>
  );
}
