import { useEffect, useState } from 'react';
import { PageTitle } from '../components/PageTitle';
import { app_version } from '../shell/bridge';
import { invoke } from '../shell/commands';
import { useAlive } from './alive';
import { ReleaseNotes } from './ReleaseNotes';
import type { UpdateInfo } from './types';
import { T } from './AboutScreen.texts';

type Action = 'check' | 'install' | null;

export function AboutScreen() {
  const alive = useAlive();
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [checked, setChecked] = useState(false);
  const [action, setAction] = useState<Action>(null);
  const [failure, setFailure] = useState('');

  useEffect(() => {
    // Both reads are conveniences: the screen shows what it has.
    app_version().then(
      (text) => {
        if (alive()) setVersion(text);
      },
      () => undefined,
    );
    invoke('pending_update').then(
      (info) => {
        if (alive() && info) setUpdate(info as UpdateInfo);
      },
      () => undefined,
    );
  }, [alive]);

  const check = () => {
    setAction('check');
    setFailure('');
    invoke('check_update').then(
      (info) => {
        if (!alive()) return;
        setUpdate((info as UpdateInfo | null) ?? null);
        setChecked(true);
        setAction(null);
      },
      (text: string) => {
        if (!alive()) return;
        setFailure(text);
        setAction(null);
      },
    );
  };

  const install = () => {
    setAction('install');
    setFailure('');
    // On success the installer takes over and the program ends: no answer comes.
    invoke('install_update').catch((text: string) => {
      if (!alive()) return;
      setFailure(text);
      setAction(null);
    });
  };

  return (
    <>
      <PageTitle title={T.title} />
      <div className="stack">
        <section className="card" aria-label={T.version}>
          <p className="eyebrow">{T.versionEyebrow}</p>
          <p className="big">
            {T.product}
            {version}
          </p>
          {update !== null ? (
            <>
              <p role="status">
                {T.ready}
                <strong>{update.version}</strong>
              </p>
              {update.notes ? <p className="muted">{update.notes}</p> : null}
              <div className="row-actions">
                <button type="button" disabled={action === 'install'} onClick={install}>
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
                <button type="button" className="secondary" disabled={action === 'check'} onClick={check}>
                  {action === 'check' ? T.checking : T.check}
                </button>
              </div>
            </>
          )}
          {failure && (
            <p className="alert" role="alert">
              {failure}
            </p>
          )}
        </section>
        <section className="card changelog" aria-label={T.notes} tabIndex={0}>
          <p className="eyebrow">{T.notesEyebrow}</p>
          <ReleaseNotes />
        </section>
      </div>
    </>
  );
}
