import { useState } from 'react';
import { Spinner } from '../components/Spinner';
import { format_date_time, format_mib } from '../lib/format';
import { invoke, type ChosenJob } from '../shell/commands';
import { useAlive } from './alive';
import { useSyncStatusPoller } from './SyncStatusPoller';
import type { ActiveSyncView } from './types';

type CardClass = 'busy' | 'ok' | 'warn' | 'bad';

export const SYNC_PHASE_LABELS: Record<string, [string, CardClass]> = {
  starting: ['Başlatılıyor…', 'busy'],
  downloading: ['Dosyalar indiriliyor…', 'busy'],
  syncing: ['Eşitleniyor…', 'busy'],
  idle: ['Güncel', 'ok'],
  paused: ['Duraklatıldı (dosyalar izleniyor, yükleme durdu)', 'warn'],
  attention: ['Yüklenemeyen dosyalar var', 'bad'],
  mismatch: ['Yerel ve Tolvu dosyaları eşleşmiyor', 'warn'],
  offline: ["Tolvu'a ulaşılamıyor, yeniden denenecek", 'bad'],
  error: ['Eşitleme durdu', 'bad'],
  stopped: ['Durduruldu', 'busy'],
  network: ['Ağ klasöründe çalışılıyor (eşitleme yok)', 'busy'],
};

/** A phase the table lacks is shown as its own text on a busy card. */
export function sync_phase(phase: string): [string, CardClass] {
  return Object.hasOwn(SYNC_PHASE_LABELS, phase) ? SYNC_PHASE_LABELS[phase]! : [phase, 'busy'];
}

/** The question before deleting in Tolvu. */
export function delete_question(paths: readonly string[]): string {
  return `Seçilen ${paths.length} dosya Tolvu'dan da silinecek:\n\n${paths.join('\n')}\n\nDevam edilsin mi?`;
}

export function SyncScreen({ job }: { job: ChosenJob | null }) {
  if (job === null) return <div className="empty">Eşitleme için önce bir aktif iş gerekli.</div>;
  // A new job starts with no ticks, no acknowledged conflicts and no failure.
  return <JobSync key={job.id} job={job} />;
}

function JobSync({ job }: { job: ChosenJob }) {
  const alive = useAlive();
  const poll = useSyncStatusPoller(job.id);
  const [ticked, setTicked] = useState<string[]>([]);
  const [acknowledged, setAcknowledged] = useState(0);
  const [failure, setFailure] = useState('');

  const view = poll.view;
  if (view === null) {
    // A failed poll shows this line alone until a status comes again.
    return (
      <p className="muted">
        <Spinner /> Eşitleme durumu okunuyor…
      </p>
    );
  }

  const fail = (text: string) => {
    if (alive()) setFailure(text);
  };
  const setPaused = () => {
    invoke('set_sync_paused', { paused: !view.paused, jobId: job.id }).catch(fail);
  };
  const retry = () => {
    invoke('retry_sync_errors', { jobId: job.id }).catch(fail);
  };
  const deleteInTolvu = async (paths: string[]) => {
    if (paths.length === 0 || !window.confirm(delete_question(paths))) return;
    try {
      await invoke('delete_tolvu_files', { paths, jobId: job.id });
    } catch (text) {
      fail(String(text));
    }
    if (alive()) setTicked([]);
  };

  return (
    <SyncView
      view={view}
      orderNumber={job.orderNumber}
      ticked={ticked}
      onTick={(path, on) => setTicked((t) => (on ? (t.includes(path) ? t : [...t, path]) : t.filter((p) => p !== path)))}
      acknowledged={acknowledged}
      onAcknowledge={() => setAcknowledged(view.status.conflicts.length)}
      onPause={setPaused}
      onRetry={retry}
      onDelete={(paths) => void deleteInTolvu(paths)}
      failure={failure || poll.failure}
    />
  );
}

interface SyncViewProps {
  view: ActiveSyncView;
  orderNumber: string;
  ticked: string[];
  onTick: (path: string, on: boolean) => void;
  acknowledged: number;
  onAcknowledge: () => void;
  onPause: () => void;
  onRetry: () => void;
  onDelete: (paths: string[]) => void;
  failure: string;
}

function SyncView({ view, orderNumber, ticked, onTick, acknowledged, onAcknowledge, onPause, onRetry, onDelete, failure }: SyncViewProps) {
  const status = view.status;
  const [phaseText, cardClass] = sync_phase(status.phase);
  const unacknowledged = status.conflicts.slice(acknowledged);
  // Only paths the status still lists as deleted here may be deleted in Tolvu:
  // a file that came back on this computer since it was ticked must stay.
  const deletable = ticked.filter((path) => status.localDeleted.includes(path));

  return (
    <div className="stack">
      <section className={`card status-card ${cardClass}`} aria-label="Eşitleme durumu">
        <p className="eyebrow">DURUM · {orderNumber}</p>
        <p className="status big">
          {phaseText}
          {status.problem ? ` — ${status.problem}` : ''}
        </p>
        {status.phase === 'downloading' && (
          <p>
            <progress aria-label="Dosyalar indiriliyor…" value={status.downloadDone} max={Math.max(status.downloadTotal, 1)} />{' '}
            {status.downloadDone}/{status.downloadTotal} dosya
            {status.currentFile ? ` · ${status.currentFile} (${format_mib(status.currentBytes)})` : ''}
          </p>
        )}
        {status.lastSync && <p className="muted">Son kontrol: {format_date_time(status.lastSync)}</p>}
        <div className="row-actions">
          <button type="button" className="secondary" onClick={onPause}>
            {view.paused ? 'Eşitlemeyi devam ettir' : 'Eşitlemeyi duraklat'}
          </button>
        </div>
      </section>

      <div className="tiles">
        <Tile count={status.pending.length} label="Bekleyen" />
        <Tile count={status.uploading ? 1 : 0} label="Yüklenen" />
        <Tile count={status.conflicts.length} label="Çakışma" />
        <Tile count={status.errors.length} label="Hata" />
      </div>

      <p className="muted">
        Yerel: {status.localCount} dosya · Tolvu: {status.remoteCount} dosya · Eşleşen: {status.matched}
        {status.uploading ? ` · Yüklenen: ${status.uploading}` : ''}
      </p>
      {status.pending.length > 0 && (
        <p className="muted">Bekleyen dosyalar, değişmeyi bitirince ya da açık olmaktan çıkınca yüklenecek.</p>
      )}

      {unacknowledged.length > 0 && (
        <section className="card" role="alert">
          <h3>Çakışma</h3>
          <p>Tolvu'da değişen dosyalar için çakışma oluştu. Tolvu sürümü klasöre indirildi, sizin sürümünüz yeni adla saklandı:</p>
          <ul>
            {unacknowledged.map((conflict, index) => (
              <li key={`${index}:${conflict.path}`}>
                {conflict.path} → {conflict.copy}
              </li>
            ))}
          </ul>
          <button type="button" onClick={onAcknowledge}>
            Tamam
          </button>
        </section>
      )}

      {status.errors.length > 0 && (
        <section className="card" aria-label="Hatalar">
          <h3>Hatalar</h3>
          <ul>
            {status.errors.map((error, index) => (
              <li key={`${index}:${error.path}`}>
                {error.path}: {error.message}
              </li>
            ))}
          </ul>
          <button type="button" onClick={onRetry}>
            {view.paused ? 'Devam et ve hataları dene' : 'Yeniden dene'}
          </button>
        </section>
      )}

      <section className="card" aria-label="Bilgisayarda silinen dosyalar">
        <h3>Bilgisayarda silinen dosyalar</h3>
        {status.localDeleted.length === 0 ? (
          <div className="empty">Bilgisayarda silinmiş dosya yok.</div>
        ) : (
          <>
            <p className="muted">Bunlar Tolvu'da duruyor; siz seçip onaylamadıkça silinmez.</p>
            {status.localDeleted.map((path) => (
              <label key={path} className="check-row">
                <input type="checkbox" checked={ticked.includes(path)} onChange={(event) => onTick(path, event.target.checked)} />{' '}
                {path}
              </label>
            ))}
            <div className="row-actions">
              <button type="button" disabled={deletable.length === 0} onClick={() => onDelete(deletable)}>
                Tolvu'dan da sil
              </button>
            </div>
          </>
        )}
      </section>

      <section className="card" aria-label="Tolvu'da silinen dosyalar">
        <h3>Tolvu'da silinen dosyalar</h3>
        {status.remoteDeleted.length === 0 ? (
          <div className="empty">Tolvu'da silinmiş dosya yok.</div>
        ) : (
          <>
            <p className="muted">Bilgisayarınızdaki kopya silinmedi.</p>
            <ul>
              {status.remoteDeleted.map((path) => (
                <li key={path}>{path}</li>
              ))}
            </ul>
          </>
        )}
      </section>

      {failure && (
        <p className="alert" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}

function Tile({ count, label }: { count: number; label: string }) {
  return (
    <div className="tile">
      <strong className="big">{count}</strong>
      <span className="muted">{label}</span>
    </div>
  );
}
