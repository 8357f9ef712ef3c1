import { useEffect, useState } from 'react';
import { PageTitle } from '../components/PageTitle';
import { outcome_of, useAnswers, useCommand } from '../lib/command';
import { app_version } from '../shell/bridge';
import type { UpdateInfo } from '../shell/commands';
import { ReleaseNotes } from './ReleaseNotes';
import { T } from './AboutScreen.texts';
import { ErrorLine } from '../components/ErrorLine';

type Action = 'check' | 'install' | null;

export function AboutScreen() {
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [checked, setChecked] = useState(false);
  const [action, setAction] = useState<Action>(null);
  const [failure, setFailure] = useState('');
  const pending = useCommand('pending_update');
  const checkUpdate = useCommand('check_update');
  const installUpdate = useCommand('install_update');
  const readVersion = useAnswers(() => outcome_of(app_version()));

  useEffect(() => {
    // Both reads are conveniences: the screen shows what it has.
    void readVersion().then((answer) => {
      if (answer.ok) setVersion(answer.value);
    });
    void pending().then((answer) => {
      if (answer.ok && answer.value) setUpdate(answer.value);
    });
  }, [readVersion, pending]);

  const check = async () => {
    setAction('check');
    setFailure('');
    const answer = await checkUpdate();
    if (answer.ok) {
      setUpdate(answer.value);
      setChecked(true);
    } else {
      setFailure(answer.error);
    }
    setAction(null);
  };

  const install = async () => {
    setAction('install');
    setFailure('');
    // On success the installer takes over and the program ends: no answer comes.
    const answer = await installUpdate();
    if (!answer.ok) {
      setFailure(answer.error);
      setAction(null);
    }
  };

  return (
    <>
      <PageTitle title={T.title} />
      <div className="stack">
        <section className="card" aria-label={T.version}>
          <p className="eyebrow">{T.versionEyebrow}</p>
          <p className="big">{T.product(version)}</p>
          {update !== null ? (
            <>
              <p role="status">{T.ready(<strong>{update.version}</strong>)}</p>
              {update.notes ? <p className="muted">{update.notes}</p> : null}
              <div className="row-actions">
                <button type="button" disabled={action === 'install'} onClick={() => void install()}>
                  {action === 'install' ? T.installing : T.install}
                </button>
              </div>
            </>
          ) : (
            <>
              {checked && (
                <p className="muted" role="status">
                  {T.upToDate}
                </p>
              )}
              <div className="row-actions">
                <button type="button" className="secondary" disabled={action === 'check'} onClick={() => void check()}>
                  {action === 'check' ? T.checking : T.check}
                </button>
              </div>
            </>
          )}
          <ErrorLine text={failure} />
        </section>
        {/* Whole, in the content's own scrolling: a box of its own would cut a line at its edge
            with room left below it. */}
        <section className="card changelog" aria-label={T.notes}>
          <p className="eyebrow">{T.notesEyebrow}</p>
          <ReleaseNotes />
        </section>
      </div>
    </>
  );
}
