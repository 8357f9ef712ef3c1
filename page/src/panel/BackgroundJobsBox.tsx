import { useRef, useState } from 'react';
import type { BackgroundJobView, SyncStatus } from '../shell/commands';
import { useCommand } from '../lib/command';
import { usePoll } from '../lib/poll';
import { ErrorLine } from '../components/ErrorLine';
import { format_speed } from '../lib/format';
import { clock, speed_since, type SpeedSample } from './speed';
import {
  MEASURING,
  file_problem,
  is_failure_phase,
  is_stopped_phase,
  pending_and_errors,
  phase_label,
} from './shared.texts';
import { T } from './BackgroundJobsBox.texts';

interface Row {
  job: BackgroundJobView;
  speed: number | null;
}

/** Work is left while the job has not drained or a requested scan is still outstanding. */
function is_waiting(status: SyncStatus): boolean {
  return !status.drained || status.requestedScan > status.completedScan;
}

function state_line(job: BackgroundJobView): string {
  const status = job.status;
  if (status.uploading) return T.uploading(status.uploading);
  if (status.currentFile) return T.downloading(status.currentFile);
  if (job.paused) return T.paused;
  if (is_stopped_phase(status.phase)) return T.stopped;
  if (!is_waiting(status)) return T.done;
  // Between passes a problem is what is going on, not a check of the files.
  if (!status.scanning && is_failure_phase(status.phase)) return phase_label(status.phase) ?? T.checking;
  return T.checking;
}

/** The company's jobs whose uploads go on in the background. */
export function BackgroundJobsBox({ tenantId }: { tenantId: string }) {
  const [rows, setRows] = useState<Row[]>([]);
  const [pollError, setPollError] = useState('');
  const [buttonError, setButtonError] = useState('');
  const [busy, setBusy] = useState(false);
  const samples = useRef(new Map<string, SpeedSample>());
  const controlJob = useCommand('background_sync_control');

  usePoll(
    'background_sync_status',
    (answer, resumed) => {
      // After a pause while the panel was hidden the last samples are no measure of the last second.
      if (resumed) samples.current = new Map();
      if (!answer.ok) {
        setPollError(answer.error);
        setRows([]);
        samples.current = new Map();
        return;
      }
      const at = clock();
      const next = new Map<string, SpeedSample>();
      const mine = answer.value.filter((job) => job.tenantId === tenantId);
      setRows(
        mine.map((job) => {
          const bytes = job.status.transferredBytes;
          const speed = speed_since(samples.current.get(job.jobId), bytes, at);
          next.set(job.jobId, { bytes, at });
          return { job, speed };
        }),
      );
      samples.current = next;
      setPollError('');
    },
    [tenantId],
    { whileShown: true },
  );

  if (rows.length === 0 && !pollError) return null;

  const control = async (job: BackgroundJobView, paused: boolean | null, retry: boolean) => {
    setBusy(true);
    setButtonError('');
    const answer = await controlJob({ tenantId: job.tenantId, jobId: job.jobId, paused, retry });
    setBusy(false);
    if (!answer.ok) setButtonError(answer.error);
  };

  const waiting = rows.filter((row) => is_waiting(row.job.status)).length;
  const failure = buttonError || pollError;

  return (
    <details className="card sync-mini">
      <summary>
        <span className="sync-title">{T.title}</span>
        <span className="muted"> {T.summary(waiting, rows.length - waiting)}</span>
      </summary>
      <div className="sync-detail">
        <p className="muted">{T.explanation}</p>
        {rows.map(({ job, speed }) => {
          const status = job.status;
          const stopped = is_stopped_phase(status.phase);
          return (
            <div className="card bg-job" key={job.jobId}>
              <b>{job.orderNumber}</b>
              <p className="bg-state">{state_line(job)}</p>
              {(status.uploading || status.currentFile) && (
                <p className="sync-speed">{speed === null ? MEASURING : format_speed(speed)}</p>
              )}
              <p className="muted">{pending_and_errors(status.pending.length, status.errors.length)}</p>
              {status.problem && <p className="error">{status.problem}</p>}
              {(status.errors.length > 0 || status.pending.length > 0) && (
                <ul className="issue-list">
                  {status.errors.map((row, i) => (
                    <li key={`e${i}`}>{file_problem(row.path, row.message)}</li>
                  ))}
                  {status.pending.map((path, i) => (
                    <li key={`p${i}`}>{path}</li>
                  ))}
                </ul>
              )}
              <div className="grid2">
                <button type="button" disabled={busy || stopped} onClick={() => void control(job, !job.paused, false)}>
                  {job.paused ? T.resume : T.pause}
                </button>
                <button
                  type="button"
                  disabled={busy || stopped || status.errors.length === 0}
                  onClick={() => void control(job, null, true)}
                >
                  {job.paused ? T.resumeRetry : T.retry}
                </button>
              </div>
            </div>
          );
        })}
        <ErrorLine text={failure} className="error" />
      </div>
    </details>
  );
}
