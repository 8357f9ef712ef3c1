import { useState } from 'react';
import { Spinner } from '../components/Spinner';
import { format_date_time, format_mib } from '../lib/format';
import { useCommand } from '../lib/command';
import type { ActiveSyncView, ChosenJob, SyncPhase } from '../shell/commands';
import { useSyncStatusPoller } from './SyncStatusPoller';
import { SYNC_PHASE_LABELS, T, type CardClass } from './SyncScreen.texts';
import { ErrorLine } from '../components/ErrorLine';

/** A phase the table lacks is shown as its own text on a busy card. */
export function sync_phase(phase: SyncPhase): [string, CardClass] {
  return Object.hasOwn(SYNC_PHASE_LABELS, phase)
    ? SYNC_PHASE_LABELS[phase as keyof typeof SYNC_PHASE_LABELS]
    : [phase, 'busy'];
}

export function SyncScreen({ job }: { job: ChosenJob | null }) {
  if (job === null) return <div className="empty">{T.noJob}</div>;
  // A new job starts with no ticks, no acknowledged conflicts and no failure.
  return <JobSync key={job.id} job={job} />;
}

function JobSync({ job }: { job: ChosenJob }) {
  const pause = useCommand('set_sync_paused');
  const retryErrors = useCommand('retry_sync_errors');
  const deleteFiles = useCommand('delete_tolvu_files');
  const poll = useSyncStatusPoller(job.id);
  const [ticked, setTicked] = useState<string[]>([]);
  const [acknowledged, setAcknowledged] = useState(0);
  const [failure, setFailure] = useState('');

  const view = poll.view;
  if (view === null) {
    // A failed poll shows this line alone until a status comes again.
    return (
      <p className="muted">
        <Spinner /> {T.reading}
      </p>
    );
  }

  // The card shows the new state with the next poll; only failures are shown here.
  const setPaused = async () => {
    const answer = await pause({ paused: !view.paused, jobId: job.id });
    if (!answer.ok) setFailure(answer.error);
  };
  const retry = async () => {
    const answer = await retryErrors({ jobId: job.id });
    if (!answer.ok) setFailure(answer.error);
  };
  const deleteInTolvu = async (paths: string[]) => {
    if (paths.length === 0 || !window.confirm(T.deleteQuestion(paths))) return;
    const answer = await deleteFiles({ paths, jobId: job.id });
    if (!answer.ok) setFailure(answer.error);
    setTicked([]);
  };

  return (
    <SyncView
      view={view}
      orderNumber={job.orderNumber}
      ticked={ticked}
      onTick={(path, on) =>
        setTicked((t) => (on ? (t.includes(path) ? t : [...t, path]) : t.filter((p) => p !== path)))
      }
      acknowledged={acknowledged}
      onAcknowledge={() => setAcknowledged(view.status.conflicts.length)}
      onPause={() => void setPaused()}
      onRetry={() => void retry()}
      onDelete={(paths) => void deleteInTolvu(paths)}
      failure={failure || poll.failure}
    />
  );
}

interface SyncViewProps {
  view: ActiveSyncView;
  orderNumber: string;
  ticked: string[];
  onTick: (path: string, on: boolean) => void;
  acknowledged: number;
  onAcknowledge: () => void;
  onPause: () => void;
  onRetry: () => void;
  onDelete: (paths: string[]) => void;
  failure: string;
}

function SyncView({
  view,
  orderNumber,
  ticked,
  onTick,
  acknowledged,
  onAcknowledge,
  onPause,
  onRetry,
  onDelete,
  failure,
}: SyncViewProps) {
  const status = view.status;
  const [phaseText, cardClass] = sync_phase(status.phase);
  const unacknowledged = status.conflicts.slice(acknowledged);
  // Only paths the status still lists as deleted here may be deleted in Tolvu:
  // a file that came back on this computer since it was ticked must stay.
  const deletable = ticked.filter((path) => status.localDeleted.includes(path));

  return (
    <div className="stack">
      <section className={`card status-card ${cardClass}`} aria-label={T.statusRegion}>
        <p className="eyebrow">{T.eyebrow(orderNumber)}</p>
        <p className="status big">{T.state(phaseText, status.problem)}</p>
        {status.phase === 'downloading' && (
          <p>
            <progress aria-label={phaseText} value={status.downloadDone} max={Math.max(status.downloadTotal, 1)} />{' '}
            {T.downloads(
              status.downloadDone,
              status.downloadTotal,
              status.currentFile,
              format_mib(status.currentBytes),
            )}
          </p>
        )}
        {status.lastSync && <p className="muted">{T.lastSync(format_date_time(status.lastSync))}</p>}
        <div className="row-actions">
          <button type="button" className="secondary" onClick={onPause}>
            {view.paused ? T.resume : T.pause}
          </button>
        </div>
      </section>

      <div className="tiles">
        <Tile count={status.pending.length} label={T.pending} />
        <Tile count={status.uploading ? 1 : 0} label={T.uploading} />
        <Tile count={status.conflicts.length} label={T.conflicts} />
        <Tile count={status.errors.length} label={T.errors} />
      </div>

      <p className="muted">{T.counts(status.localCount, status.remoteCount, status.matched, status.uploading)}</p>
      {status.pending.length > 0 && <p className="muted">{T.pendingNote}</p>}

      {unacknowledged.length > 0 && (
        <section className="card" role="alert">
          <h3>{T.conflictHeading}</h3>
          <p>{T.conflictText}</p>
          <ul>
            {unacknowledged.map((conflict, index) => (
              <li key={`${index}:${conflict.path}`}>{T.conflict(conflict.path, conflict.copy)}</li>
            ))}
          </ul>
          <button type="button" onClick={onAcknowledge}>
            {T.ok}
          </button>
        </section>
      )}

      {status.errors.length > 0 && (
        <section className="card" aria-label={T.errorsHeading}>
          <h3>{T.errorsHeading}</h3>
          <ul>
            {status.errors.map((error, index) => (
              <li key={`${index}:${error.path}`}>{T.fileError(error.path, error.message)}</li>
            ))}
          </ul>
          <button type="button" onClick={onRetry}>
            {view.paused ? T.retryPaused : T.retry}
          </button>
        </section>
      )}

      <section className="card" aria-label={T.localDeleted}>
        <h3>{T.localDeleted}</h3>
        {status.localDeleted.length === 0 ? (
          <div className="empty">{T.noLocalDeleted}</div>
        ) : (
          <>
            <p className="muted">{T.localDeletedNote}</p>
            {status.localDeleted.map((path) => (
              <label key={path} className="check-row">
                <input
                  type="checkbox"
                  checked={ticked.includes(path)}
                  onChange={(event) => onTick(path, event.target.checked)}
                />{' '}
                {path}
              </label>
            ))}
            <div className="row-actions">
              <button type="button" disabled={deletable.length === 0} onClick={() => onDelete(deletable)}>
                {T.deleteInTolvu}
              </button>
            </div>
          </>
        )}
      </section>

      <section className="card" aria-label={T.remoteDeleted}>
        <h3>{T.remoteDeleted}</h3>
        {status.remoteDeleted.length === 0 ? (
          <div className="empty">{T.noRemoteDeleted}</div>
        ) : (
          <>
            <p className="muted">{T.remoteDeletedNote}</p>
            <ul>
              {status.remoteDeleted.map((path) => (
                <li key={path}>{path}</li>
              ))}
            </ul>
          </>
        )}
      </section>

      <ErrorLine text={failure} />
    </div>
  );
}

function Tile({ count, label }: { count: number; label: string }) {
  return (
    <div className="tile">
      <strong className="big">{count}</strong>
      <span className="muted">{label}</span>
    </div>
  );
}
