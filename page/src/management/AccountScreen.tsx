import { useState } from 'react';
import { PageTitle } from '../components/PageTitle';
import { CompanyPicker } from '../main/CompanyPicker';
import type { Company } from '../shell/commands';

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
  return (
    <>
      <PageTitle title="Hesap" />
      <div className="stack">
        <section className="card" aria-label="Kullanıcı">
          <p className="eyebrow">KULLANICI</p>
          <p className="big">{email}</p>
          <div className="row-actions">
            <button type="button" className="secondary" disabled={busy} onClick={() => onSignIn(true)}>
              Farklı hesapla giriş yap
            </button>
          </div>
        </section>
        <section className="card" aria-label="Firma">
          <p className="eyebrow">FİRMA</p>
          <p className="big">{company?.tenantName || '—'}</p>
          <p className="muted">Firmayı değiştirirseniz yeni firmada aktif iş seçmeniz gerekir.</p>
          <CompanyPicker selected={company} compact onSelect={onCompany} onSettled={onSettled} />
        </section>
        <section className="card" aria-label="Oturum">
          <p className="eyebrow">OTURUM</p>
          {confirming ? (
            <>
              <p>{'Çıkışta kayıtlı oturum silinir, Y: bağlantısı ve etiketi kaldırılır ve tarayıcıdaki Kelpo oturumu kapatılır.'}</p>
              <label className="check-row">
                <input type="checkbox" checked={deleteFiles} onChange={(event) => setDeleteFiles(event.target.checked)} />
                {' Bu bilgisayardaki iş dosyalarını da sil'}
              </label>
              <div className="row-actions">
                <button type="button" className="danger" disabled={busy} onClick={() => onSignOut(deleteFiles)}>
                  Çıkış yap
                </button>
                <button
                  type="button"
                  className="secondary"
                  disabled={busy}
                  onClick={() => {
                    setConfirming(false);
                    setDeleteFiles(false);
                  }}
                >
                  Vazgeç
                </button>
              </div>
            </>
          ) : (
            <div className="row-actions">
              <button type="button" className="danger" disabled={busy} onClick={() => setConfirming(true)}>
                Çıkış yap
              </button>
            </div>
          )}
        </section>
      </div>
    </>
  );
}
