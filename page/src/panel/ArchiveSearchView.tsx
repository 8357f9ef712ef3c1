import { useState } from 'react';
import { ErrorLine } from '../components/ErrorLine';
import { JobPicker } from '../components/JobPicker';
import { Ring } from '../components/Spinner';
import { useEvents } from '../lib/events';
import { useConfirming } from '../lib/prefixes';
import type { Events, OrderRecord } from '../shell/commands';
import { BACK } from './shared.texts';
import { T } from './ArchiveSearchView.texts';

type ArchiveProgress = Events['archive-progress'];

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
    if (answer.ok) setResult(T.opened(answer.value.downloaded, answer.value.note));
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
            <Ring /> {T.searching(mark)}
          </p>
          {progress && progress.total > 0 && (
            <p className="muted small">
              <progress value={progress.done} max={progress.total} aria-label={T.title} />{' '}
              {T.progress(progress.done, progress.total, progress.file)}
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
