import { useEffect, useState } from 'react';
import { Spinner } from '../components/Spinner';
import { invoke, type ChosenJob } from '../shell/commands';
import { useAlive } from './alive';
import { useSyncStatusPoller } from './SyncStatusPoller';
import type { MountResult } from './types';
import { T } from './ActiveJobCard.texts';

/** The button's text: the letter upper-cased, without its first colon. */
export function mount_label(input: string): string {
  return `${input.toUpperCase().replace(':', '')}${T.mountAs}`;
}

export function ActiveJobCard({ job }: { job: ChosenJob | null }) {
  const alive = useAlive();
  const poll = useSyncStatusPoller(job?.id ?? null);
  const [letter, setLetter] = useState<string>(T.defaultLetter);
  const [mount, setMount] = useState<MountResult | null>(null);
  const [failure, setFailure] = useState('');

  useEffect(() => {
    invoke('get_storage_settings').then(
      (view) => {
        const drive = (view as { driveLetter?: unknown } | null)?.driveLetter;
        if (alive() && typeof drive === 'string') setLetter(drive);
      },
      () => undefined,
    );
  }, [alive]);

  if (job === null) {
    return (
      <section className="card active-card" aria-label={T.region}>
        <p className="eyebrow">{T.eyebrow}</p>
        <p className="muted">{T.opening}</p>
      </section>
    );
  }

  const view = poll.view;

  const mountDrive = () => {
    setFailure('');
    invoke('mount_drive', { letter, orderNumber: job.orderNumber ?? '' }).then(
      (reply) => {
        if (!alive()) return;
        const result = reply as MountResult;
        setMount(result);
        if (result.suggestion) setLetter(result.suggestion);
      },
      (text: string) => {
        if (alive()) setFailure(text);
      },
    );
  };

  const openFolder = () => {
    invoke('panel_open_folder').catch((text: string) => {
      if (alive()) setFailure(text);
    });
  };

  const shownFailure = failure || poll.failure;

  return (
    <section className="card active-card" aria-label={T.region}>
      <p className="eyebrow">{T.eyebrow}</p>
      <p>
        <strong>{job.orderNumber}</strong> {job.customerName}
      </p>
      {view === null ? (
        <p className="muted">
          <Spinner />
          {T.preparing}
        </p>
      ) : (
        <>
          <dl className="kv">
            <dt>{T.storage}</dt>
            <dd>{view.mode === 'network' ? T.network : T.tolvu}</dd>
            <dt>{T.folder}</dt>
            <dd>{view.folder}</dd>
            <dt>{T.drive}</dt>
            <dd>
              {view.drive ? (
                <>
                  {view.drive}
                  {T.mapped}{' '}
                  <button
                    type="button"
                    className="link"
                    onClick={() => {
                      invoke('unmount_drive').catch(() => undefined);
                    }}
                  >
                    {T.unmount}
                  </button>
                </>
              ) : (
                <span className="row-actions">
                  <input
                    aria-label={T.letter}
                    maxLength={2}
                    size={3}
                    value={letter}
                    onChange={(event) => setLetter(event.target.value)}
                  />
                  <button type="button" onClick={mountDrive}>
                    {mount_label(letter)}
                  </button>
                </span>
              )}
            </dd>
          </dl>
          {mount !== null && !mount.mounted && (
            <p className="alert" role="alert">
              {mount.message}
            </p>
          )}
          {view.notice && (
            <p className="warn" role="status">
              {view.notice}
            </p>
          )}
          {view.status.problem && (
            <p className="alert" role="alert">
              {view.status.problem}
            </p>
          )}
          <div className="row-actions">
            <button type="button" className="secondary" onClick={openFolder}>
              {T.openFolder}
            </button>
          </div>
        </>
      )}
      {shownFailure && (
        <p className="alert" role="alert">
          {shownFailure}
        </p>
      )}
    </section>
  );
}
