import { useState } from 'react';
import type { DiagnosticsResult } from '../shell/commands';
import { ErrorLine } from '../components/ErrorLine';
import { useCommand } from '../lib/command';
import { format_date_time, format_speed_mib } from '../lib/format';
import { CANCEL } from './shared.texts';
import { T } from './NetworkDiagnosticsBox.texts';

function ms(value: number): string {
  return `${value.toFixed(1)} ms`;
}

function speed_or_null(bytesPerSecond: number | null): string | null {
  return bytesPerSecond != null ? format_speed_mib(bytesPerSecond) : null;
}

/** Access time and read/write speed of the job folder on the network share, on request only. */
export function NetworkDiagnosticsBox({ tenantId, jobId }: { tenantId: string; jobId: string }) {
  const [running, setRunning] = useState(false);
  const [asking, setAsking] = useState(false);
  const [result, setResult] = useState<DiagnosticsResult | null>(null);
  const [error, setError] = useState('');

  const diagnose = useCommand('network_diagnostics');

  const measure = async (write: boolean) => {
    setRunning(true);
    setError('');
    setResult(null);
    const answer = await diagnose({ tenantId, jobId, write });
    if (answer.ok) setResult(answer.value);
    else setError(answer.error);
    setRunning(false);
    setAsking(false);
  };

  return (
    <details className="card sync-mini">
      <summary>
        <span className="sync-title">{T.title}</span>{' '}
        {running ? (
          <span>{T.measuring}</span>
        ) : (
          result && (
            <span className="muted">
              {T.summary(
                ms(result.accessMs),
                speed_or_null(result.writeBytesPerSecond),
                speed_or_null(result.readBytesPerSecond),
              )}
            </span>
          )
        )}
      </summary>
      <div className="sync-detail">
        <p className="muted">{T.direct}</p>
        <p className="muted">{T.testShare}</p>
        <div className="grid2">
          <button type="button" disabled={running} onClick={() => void measure(false)}>
            {T.access}
          </button>
          <button type="button" disabled={running} onClick={() => setAsking(true)}>
            {T.speedTest}
          </button>
        </div>
        {asking && !running && (
          <div className="card">
            <p className="confirm">{T.confirm}</p>
            <div className="row-actions">
              <button type="button" onClick={() => void measure(true)}>
                {T.start}
              </button>
              <button type="button" onClick={() => setAsking(false)}>
                {CANCEL}
              </button>
            </div>
          </div>
        )}
        {running && <p role="status">{T.running}</p>}
        {result && (
          <div role="status" className="diag-result">
            <p>{T.accessTime(<b>{ms(result.accessMs)}</b>)}</p>
            {result.writeBytesPerSecond != null && (
              <p>{T.write(<b>{format_speed_mib(result.writeBytesPerSecond)}</b>)}</p>
            )}
            {result.readBytesPerSecond != null && <p>{T.read(<b>{format_speed_mib(result.readBytesPerSecond)}</b>)}</p>}
            <p className="muted">{T.checkedAt(format_date_time(result.checkedAt), result.bytes > 0)}</p>
          </div>
        )}
        <p className="muted">{T.caveat}</p>
        <ErrorLine text={error} className="error" />
      </div>
    </details>
  );
}
