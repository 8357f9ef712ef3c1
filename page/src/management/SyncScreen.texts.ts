import type { SyncPhase } from '../shell/commands';

export type CardClass = 'busy' | 'ok' | 'warn' | 'bad';

/**
 * Each phase's text and card class; a phase outside the table (the empty one before the job's
 * first phase) is shown as its own text.
 */
export const SYNC_PHASE_LABELS: Readonly<Record<Exclude<SyncPhase, ''>, [string, CardClass]>> = {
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

export const T = {
  noJob: 'Eşitleme için önce bir aktif iş gerekli.',
  reading: 'Eşitleme durumu okunuyor…',
  statusRegion: 'Eşitleme durumu',
  eyebrow: (orderNumber: string) => `DURUM · ${orderNumber}`,
  /** The phase's text, with the problem that stopped the sync when there is one. */
  state: (phase: string, problem: string | null) => (problem ? `${phase} — ${problem}` : phase),
  /** The download's progress, with the file on its way and its size. */
  downloads: (done: number, total: number, file: string | null, size: string) =>
    `${done}/${total} dosya${file ? ` · ${file} (${size})` : ''}`,
  lastSync: (when: string) => `Son kontrol: ${when}`,
  resume: 'Eşitlemeyi devam ettir',
  pause: 'Eşitlemeyi duraklat',
  pending: 'Bekleyen',
  uploading: 'Yüklenen',
  conflicts: 'Çakışma',
  errors: 'Hata',
  /** The files on either side, those that match, and the one going up. */
  counts: (local: number, remote: number, matched: number, uploading: string | null) =>
    `Yerel: ${local} dosya · Tolvu: ${remote} dosya · Eşleşen: ${matched}${uploading ? ` · Yüklenen: ${uploading}` : ''}`,
  pendingNote: 'Bekleyen dosyalar, değişmeyi bitirince ya da açık olmaktan çıkınca yüklenecek.',
  conflictHeading: 'Çakışma',
  conflictText:
    "Tolvu'da değişen dosyalar için çakışma oluştu. Tolvu sürümü klasöre indirildi, sizin sürümünüz yeni adla saklandı:",
  /** A file both sides changed, and the name the user's version was kept under. */
  conflict: (path: string, copy: string) => `${path} → ${copy}`,
  ok: 'Tamam',
  errorsHeading: 'Hatalar',
  /** A file that failed, and why. */
  fileError: (path: string, message: string) => `${path}: ${message}`,
  retryPaused: 'Devam et ve hataları dene',
  retry: 'Yeniden dene',
  localDeleted: 'Bilgisayarda silinen dosyalar',
  noLocalDeleted: 'Bilgisayarda silinmiş dosya yok.',
  localDeletedNote: "Bunlar Tolvu'da duruyor; siz seçip onaylamadıkça silinmez.",
  deleteInTolvu: "Tolvu'dan da sil",
  remoteDeleted: "Tolvu'da silinen dosyalar",
  noRemoteDeleted: "Tolvu'da silinmiş dosya yok.",
  remoteDeletedNote: 'Bilgisayarınızdaki kopya silinmedi.',
  /** The question before deleting in Tolvu the files deleted on this computer. */
  deleteQuestion: (paths: readonly string[]) =>
    `Seçilen ${paths.length} dosya Tolvu'dan da silinecek:\n\n${paths.join('\n')}\n\nDevam edilsin mi?`,
} as const;
