import { useRef, useState } from 'react';
import type { ActiveSyncView, StorageMode } from '../shell/commands';
import { useCommand, type Outcome } from '../lib/command';
import { usePoll } from '../lib/poll';
import { ErrorLine } from '../components/ErrorLine';
import { format_date_time, format_speed } from '../lib/format';
import { BackgroundJobsBox } from './BackgroundJobsBox';
import { NetworkDiagnosticsBox } from './NetworkDiagnosticsBox';
import { clock, speed_since, type SpeedSample } from './speed';
import {
  MEASURING,
  PHASE_UNKNOWN,
  is_failure_phase,
  is_stopped_phase,
  pending_and_errors,
  phase_label,
} from './shared.texts';
import { T } from './TransferStatusBox.texts';

export interface TransferStatusBoxProps {
  tenantId: string;
  jobId: string;
  mode: StorageMode;
}

/** The active job's transfer box, chosen by the job's storage mode. */
export function TransferStatusBox({ tenantId, jobId, mode }: TransferStatusBoxProps) {
  if (mode === 'network') return <NetworkDiagnosticsBox tenantId={tenantId} jobId={jobId} />;
  return (
    <>
      <SyncBox tenantId={tenantId} jobId={jobId} mode={mode} />
      {mode === 'tolvu' && <BackgroundJobsBox tenantId={tenantId} />}
    </>
  );
}

interface Shown {
  view: ActiveSyncView;
  speed: number | null;
}

function SyncBox({ tenantId, jobId, mode }: TransferStatusBoxProps) {
  const [shown, setShown] = useState<Shown | null>(null);
  const [pollError, setPollError] = useState('');
  const [buttonError, setButtonError] = useState('');
  const [busy, setBusy] = useState(false);
  const sample = useRef<SpeedSample | null>(null);

  usePoll(
    'sync_status',
    (answer, resumed) => {
      // After a pause while the panel was hidden the last sample is no measure of the last second.
      if (resumed) sample.current = null;
      if (!answer.ok) {
        setPollError(answer.error);
        sample.current = null;
        setShown(null);
        return;
      }
      const reply = answer.value;
      const at = clock();
      if (!reply || reply.jobId !== jobId || reply.tenantId !== tenantId || reply.mode !== mode) {
        // An answer about another job is no answer: nothing of it is shown or measured.
        sample.current = null;
        setShown(null);
      } else {
        const bytes = reply.status.transferredBytes;
        const speed = speed_since(sample.current, bytes, at);
        sample.current = { bytes, at };
        setShown({ view: reply, speed });
      }
      setPollError('');
    },
    [tenantId, jobId, mode],
    { whileShown: true, enabled: mode === 'tolvu' },
  );

  const setPaused = useCommand('set_sync_paused');
  const retryErrors = useCommand('retry_sync_errors');

  // The outcome of a button shows with the next poll; only a failure shows at once.
  const call = async (request: () => Promise<Outcome<null>>) => {
    setBusy(true);
    setButtonError('');
    const answer = await request();
    setBusy(false);
    if (!answer.ok) setButtonError(answer.error);
  };

  const view = shown?.view ?? null;
  const status = view?.status ?? null;
  const uploading = status?.uploading ?? null;
  const downloading = status?.currentFile ?? null;
  const transferring = !!uploading || !!downloading;

  let word: string = T.reading;
  if (status) {
    if (uploading) word = T.uploading;
    else if (downloading) word = T.downloading;
    else if (status.scanning) word = T.checking;
    else if (status.completedScan < status.requestedScan && !is_failure_phase(status.phase)) word = T.checking;
    else word = phase_label(status.phase) ?? PHASE_UNKNOWN;
  }
  const failure = pollError || buttonError;
  const stopped = status ? is_stopped_phase(status.phase) : false;
  const paused = view?.paused ?? false;

  return (
    <details className="card sync-mini">
      <summary>
        <span className="sync-state">{T.state(word)}</span>
        {status && <span className="muted"> {pending_and_errors(status.pending.length, status.errors.length)}</span>}
        {uploading && (
          <>
            {' '}
            <span className="sync-file">{uploading}</span>
          </>
        )}
        {transferring && (
          <span className="muted sync-speed">
            {' '}
            {T.speed(!!uploading, shown?.speed == null ? MEASURING : format_speed(shown.speed))}
          </span>
        )}
      </summary>
      <div className="sync-detail">
        {view && status && (
          <>
            <p className="muted">{T.speedNote}</p>
            {downloading && <p>{T.downloaded(downloading, status.downloadDone, status.downloadTotal)}</p>}
            {status.problem && <p className="error">{status.problem}</p>}
            {stopped && <p className="muted">{T.stoppedHint}</p>}
            {status.lastSync && <p className="muted">{T.lastSync(format_date_time(status.lastSync))}</p>}
            <div className="grid2">
              <button
                type="button"
                disabled={busy || stopped}
                onClick={() => void call(() => setPaused({ paused: !paused, jobId }))}
              >
                {paused ? T.resume : T.pause}
              </button>
              <button
                type="button"
                disabled={busy || stopped || status.errors.length === 0}
                onClick={() => void call(() => retryErrors({ jobId }))}
              >
                {paused ? T.resumeRetry : T.retry}
              </button>
            </div>
            <p className="muted">{T.pauseNote}</p>
            {status.pending.length > 0 && (
              <>
                <p>
                  <b>{T.pendingTitle}</b>
                </p>
                <p className="muted">{T.pendingNote}</p>
                <ul className="issue-list">
                  {status.pending.map((path, i) => (
                    <li key={i}>{path}</li>
                  ))}
                </ul>
              </>
            )}
            {status.errors.length > 0 && (
              <>
                <p>
                  <b>{T.errorsTitle}</b>
                </p>
                <ul className="issue-list">
                  {status.errors.map((row, i) => (
                    <li key={i}>
                      <span className="issue-path muted">{row.path}</span>
                      <span className="issue-message">{row.message}</span>
                    </li>
                  ))}
                </ul>
              </>
            )}
            {status.conflicts.length > 0 && (
              <>
                <p>
                  <b>{T.conflictsTitle}</b>
                </p>
                <ul className="issue-list">
                  {status.conflicts.map((row, i) => (
                    <li key={i}>{T.conflict(row.path, row.copy)}</li>
                  ))}
                </ul>
              </>
            )}
            {(status.localDeleted.length > 0 || status.remoteDeleted.length > 0) && (
              <p className="muted">{T.deletedNote}</p>
            )}
          </>
        )}
        <ErrorLine text={failure} className="error" />
      </div>
    </details>
  );
}
