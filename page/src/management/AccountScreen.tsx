import { useEffect, useState } from 'react';
import { PageTitle } from '../components/PageTitle';
import { CompanyPicker } from '../components/CompanyPicker';
import type { Company } from '../shell/commands';
import { T } from './AccountScreen.texts';

export interface AccountScreenProps {
  email: string;
  company: Company | null;
  busy: boolean;
  onCompany: (company: Company) => void;
  onSettled: () => void;
  onSignIn: (differentAccount: boolean) => void;
  onSignOut: (deleteFiles: boolean) => void;
}

export function AccountScreen({ email, company, busy, onCompany, onSettled, onSignIn, onSignOut }: AccountScreenProps) {
  const [confirming, setConfirming] = useState(false);
  const [deleteFiles, setDeleteFiles] = useState(false);
  const cancel = () => {
    setConfirming(false);
    setDeleteFiles(false);
  };
  // Escape closes an open sign-out question as its "Vazgeç" does.
  useEffect(() => {
    if (!confirming) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || busy) return;
      setConfirming(false);
      setDeleteFiles(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [confirming, busy]);
  return (
    <>
      <PageTitle title={T.title} />
      <div className="stack">
        <section className="card" aria-label={T.user}>
          <p className="eyebrow">{T.userEyebrow}</p>
          <p className="big">{email}</p>
          <div className="row-actions">
            <button type="button" className="secondary" disabled={busy} onClick={() => onSignIn(true)}>
              {T.otherAccount}
            </button>
          </div>
        </section>
        <section className="card" aria-label={T.company}>
          <p className="eyebrow">{T.companyEyebrow}</p>
          <p className="big">{company?.tenantName || T.noCompany}</p>
          <p className="muted">{T.companyHint}</p>
          <CompanyPicker selected={company} compact onSelect={onCompany} onSettled={onSettled} />
        </section>
        <section className="card" aria-label={T.session}>
          <p className="eyebrow">{T.sessionEyebrow}</p>
          {confirming ? (
            <>
              <p>{T.signOutText}</p>
              <label className="check-row">
                <input
                  type="checkbox"
                  checked={deleteFiles}
                  onChange={(event) => setDeleteFiles(event.target.checked)}
                />{' '}
                {T.deleteFiles}
              </label>
              <div className="row-actions">
                <button type="button" className="danger" disabled={busy} onClick={() => onSignOut(deleteFiles)}>
                  {T.signOut}
                </button>
                <button type="button" className="secondary" disabled={busy} onClick={cancel}>
                  {T.cancel}
                </button>
              </div>
            </>
          ) : (
            <div className="row-actions">
              <button type="button" className="danger" disabled={busy} onClick={() => setConfirming(true)}>
                {T.signOut}
              </button>
            </div>
          )}
        </section>
      </div>
    </>
  );
}
