// The fixed texts of BackgroundJobsBox, exactly as the user reads them.
export const T = {
  title: 'Arka plandaki işler',
  explanation:
    'İş değişse de Tolvu yüklemeleri devam eder. Giriş/firma değişiminde veya ağ moduna geçildiğinde bu görevler durur.',
  /** How many jobs still have work and how many are done. */
  summary: (waiting: number, done: number) => `${waiting} bekleyen · ${done} tamamlanan`,
  uploading: (file: string) => `Yükleniyor: ${file}`,
  downloading: (file: string) => `İndiriliyor: ${file}`,
  paused: 'Yükleme duraklatıldı',
  stopped: 'Eşitleme durdu; işi yeniden aktif seçin',
  done: 'Yüklemeler tamamlandı',
  checking: 'Eşitleme kontrol ediliyor…',
  resume: 'Devam et',
  pause: 'Duraklat',
  resumeRetry: 'Devam et ve hataları dene',
  retry: 'Yeniden dene',
} as const;
