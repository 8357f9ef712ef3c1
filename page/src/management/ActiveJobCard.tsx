import { useEffect, useState } from 'react';
import { Spinner } from '../components/Spinner';
import { useCommand } from '../lib/command';
import type { ChosenJob, MountResult } from '../shell/commands';
import { useSyncStatusPoller } from './SyncStatusPoller';
import { T } from './ActiveJobCard.texts';
import { ErrorLine } from '../components/ErrorLine';

/** The button's text: the letter upper-cased, without its first colon. */
export function mount_label(input: string): string {
  return T.mountAs(input.toUpperCase().replace(':', ''));
}

export function ActiveJobCard({ job }: { job: ChosenJob | null }) {
  const readSettings = useCommand('get_storage_settings');
  const mountDriveCommand = useCommand('mount_drive');
  const unmountDrive = useCommand('unmount_drive');
  const openFolderCommand = useCommand('panel_open_folder');
  const poll = useSyncStatusPoller(job?.id ?? null);
  const [letter, setLetter] = useState<string>(T.defaultLetter);
  const [mount, setMount] = useState<MountResult | null>(null);
  const [failure, setFailure] = useState('');

  useEffect(() => {
    // A failure leaves the default letter.
    void readSettings().then((answer) => {
      if (answer.ok) setLetter(answer.value.driveLetter);
    });
  }, [readSettings]);

  if (job === null) {
    return (
      <section className="card active-card" aria-label={T.region}>
        <p className="eyebrow">{T.eyebrow}</p>
        <p className="muted">{T.opening}</p>
      </section>
    );
  }

  const view = poll.view;

  const mountDrive = async () => {
    setFailure('');
    const answer = await mountDriveCommand({ letter, orderNumber: job.orderNumber });
    if (!answer.ok) {
      setFailure(answer.error);
      return;
    }
    setMount(answer.value);
    if (answer.value.suggestion) setLetter(answer.value.suggestion);
  };

  const openFolder = async () => {
    const answer = await openFolderCommand();
    if (!answer.ok) setFailure(answer.error);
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
          <Spinner /> {T.preparing}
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
                  {T.mapped(view.drive)}{' '}
                  <button
                    type="button"
                    className="link"
                    onClick={() => {
                      // Neither awaited nor shown: the next poll tells how the drive is.
                      void unmountDrive();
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
                  <button type="button" onClick={() => void mountDrive()}>
                    {mount_label(letter)}
                  </button>
                </span>
              )}
            </dd>
          </dl>
          {mount !== null && !mount.mounted && <ErrorLine text={mount.message} />}
          {view.notice && (
            <p className="warn" role="status">
              {view.notice}
            </p>
          )}
          <ErrorLine text={view.status.problem} />
          <div className="row-actions">
            <button type="button" className="secondary" onClick={() => void openFolder()}>
              {T.openFolder}
            </button>
          </div>
        </>
      )}
      <ErrorLine text={shownFailure} />
    </section>
  );
}
