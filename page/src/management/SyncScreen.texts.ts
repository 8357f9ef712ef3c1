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
  reading: ' Eşitleme durumu okunuyor…',
  statusRegion: 'Eşitleme durumu',
  eyebrow: 'DURUM · ',
  problemDash: ' — ',
  files: ' dosya',
  lastSync: 'Son kontrol: ',
  resume: 'Eşitlemeyi devam ettir',
  pause: 'Eşitlemeyi duraklat',
  pending: 'Bekleyen',
  uploading: 'Yüklenen',
  conflicts: 'Çakışma',
  errors: 'Hata',
  local: 'Yerel: ',
  remote: ' dosya · Tolvu: ',
  matched: ' dosya · Eşleşen: ',
  uploadingNow: ' · Yüklenen: ',
  pendingNote: 'Bekleyen dosyalar, değişmeyi bitirince ya da açık olmaktan çıkınca yüklenecek.',
  conflictHeading: 'Çakışma',
  conflictText:
    "Tolvu'da değişen dosyalar için çakışma oluştu. Tolvu sürümü klasöre indirildi, sizin sürümünüz yeni adla saklandı:",
  arrow: ' → ',
  ok: 'Tamam',
  errorsHeading: 'Hatalar',
  retryPaused: 'Devam et ve hataları dene',
  retry: 'Yeniden dene',
  localDeleted: 'Bilgisayarda silinen dosyalar',
  noLocalDeleted: 'Bilgisayarda silinmiş dosya yok.',
  localDeletedNote: "Bunlar Tolvu'da duruyor; siz seçip onaylamadıkça silinmez.",
  deleteInTolvu: "Tolvu'dan da sil",
  remoteDeleted: "Tolvu'da silinen dosyalar",
  noRemoteDeleted: "Tolvu'da silinmiş dosya yok.",
  remoteDeletedNote: 'Bilgisayarınızdaki kopya silinmedi.',
  askSelected: 'Seçilen ',
  askWillDelete: " dosya Tolvu'dan da silinecek:",
  askContinue: 'Devam edilsin mi?',
} as const;
