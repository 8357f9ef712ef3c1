import { useEffect, useState } from 'react';
import { PageTitle } from '../components/PageTitle';
import { app_version } from '../shell/bridge';
import { invoke } from '../shell/commands';
import { useAlive } from './alive';
import { ReleaseNotes } from './ReleaseNotes';
import type { UpdateInfo } from './types';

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
      <PageTitle title="Hakkında" />
      <div className="stack">
        <section className="card" aria-label="Sürüm">
          <p className="eyebrow">SÜRÜM</p>
          <p className="big">Kelpo Desktop {version}</p>
          {update !== null ? (
            <>
              <p role="status">
                Yeni sürüm hazır: <strong>{update.version}</strong>
              </p>
              {update.notes ? <p className="muted">{update.notes}</p> : null}
              <div className="row-actions">
                <button type="button" disabled={action === 'install'} onClick={install}>
                  {action === 'install' ? 'Güncelleniyor…' : 'Şimdi güncelle ve yeniden başlat'}
                </button>
              </div>
            </>
          ) : (
            <>
              {checked && (
                <p className="muted" role="status">
                  Güncel sürümü kullanıyorsunuz.
                </p>
              )}
              <div className="row-actions">
                <button type="button" className="secondary" disabled={action === 'check'} onClick={check}>
                  {action === 'check' ? 'Denetleniyor…' : 'Güncellemeleri denetle'}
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
        <section className="card changelog" aria-label="Değişiklik notları" tabIndex={0}>
          <p className="eyebrow">DEĞİŞİKLİK NOTLARI</p>
          <ReleaseNotes />
        </section>
      </div>
    </>
  );
}
