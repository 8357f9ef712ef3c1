import { useCallback, useEffect, useState } from 'react';
import type { DownloadsListing, MoveReport } from '../shell/commands';
import { ErrorLine } from '../components/ErrorLine';
import { useCommand } from '../lib/command';
import { format_size } from '../lib/format';
import { BACK, CANCEL, file_problem } from './shared.texts';
import { T } from './DownloadsMoverView.texts';

/** Moves entries of the user's Downloads folder into the active job's incoming folder. */
export function DownloadsMoverView({ hasJob, onBack }: { hasJob: boolean; onBack: () => void }) {
  const [listing, setListing] = useState<DownloadsListing | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [confirming, setConfirming] = useState(false);
  const [moving, setMoving] = useState(false);
  const [report, setReport] = useState<MoveReport | null>(null);
  const [error, setError] = useState('');
  const listDownloads = useCommand('downloads_list');
  const moveDownloads = useCommand('downloads_move');

  const list = useCallback(async () => {
    const answer = await listDownloads();
    if (answer.ok) setListing(answer.value);
    else setError(answer.error);
  }, [listDownloads]);

  // Read once when shown with a job (or when a job becomes active while shown).
  useEffect(() => {
    if (hasJob) void list();
  }, [hasJob, list]);

  const move = async () => {
    if (chosen.length === 0 || !listing) return;
    const names = chosen;
    setConfirming(false);
    setMoving(true);
    setError('');
    const answer = await moveDownloads({ names });
    setMoving(false);
    if (!answer.ok) return setError(answer.error);
    setReport(answer.value);
    setChosen([]);
    await list();
  };

  const items = listing?.items ?? [];
  const allChosen = items.length > 0 && items.every((item) => chosen.includes(item.name));
  const toggle = (name: string) =>
    setChosen((now) => (now.includes(name) ? now.filter((n) => n !== name) : [...now, name]));

  let body;
  if (!hasJob) body = <p className="muted">{T.noJob}</p>;
  else if (!listing) body = <p className="muted">{T.reading}</p>;
  else
    body = (
      <>
        <p className="muted small">{T.target(listing.target)}</p>
        {items.length === 0 ? (
          <p className="muted">{T.empty}</p>
        ) : (
          <>
            <label className="check all">
              <input
                type="checkbox"
                checked={allChosen}
                onChange={(event) => setChosen(event.target.checked ? items.map((item) => item.name) : [])}
              />{' '}
              {T.all}
            </label>
            {items.map((item) => (
              <label className="check" key={item.name}>
                <input type="checkbox" checked={chosen.includes(item.name)} onChange={() => toggle(item.name)} />
                <span className="check-name">{T.entry(item.name, item.isDir)}</span>
                <span className="small muted">{format_size(item.size)}</span>
              </label>
            ))}
            {confirming ? (
              <div className="card">
                <p className="confirm">{T.confirm(chosen.length, listing.target)}</p>
                <div className="row-actions">
                  <button type="button" onClick={() => void move()}>
                    {T.yes}
                  </button>
                  <button type="button" onClick={() => setConfirming(false)}>
                    {CANCEL}
                  </button>
                </div>
              </div>
            ) : (
              <button
                type="button"
                className="wide primary"
                disabled={moving || chosen.length === 0}
                onClick={() => setConfirming(true)}
              >
                {moving ? T.moving : T.moveChosen(chosen.length)}
              </button>
            )}
          </>
        )}
      </>
    );

  const renamed = report?.moved.some(([name, saved]) => name !== saved) ?? false;

  return (
    <div className="downloads-view">
      <div className="group-title">{T.title}</div>
      {body}
      {report && (
        <div className="result">
          <p>{T.moved(report.moved.length, renamed)}</p>
          {report.failed.map(([name, message], i) => (
            <p className="error" key={i}>
              {file_problem(name, message)}
            </p>
          ))}
        </div>
      )}
      <button type="button" className="wide secondary-btn" onClick={onBack}>
        {BACK}
      </button>
      <ErrorLine text={error} className="error" />
    </div>
  );
}
