// The fixed texts of TransferStatusBox, exactly as the user reads them.
export const T = {
  /** The sync's state in the box's head, under the store's sign. */
  state: (word: string) => `☁ ${word}`,
  /** The transfer's speed, its arrow telling up from down. */
  speed: (up: boolean, speed: string) => `${up ? '↑' : '↓'} ${speed}`,
  reading: 'Yükleme durumu okunuyor…',
  uploading: 'Yükleniyor',
  downloading: 'İndiriliyor',
  checking: 'Dosyalar kontrol ediliyor…',
  speedNote: 'Hız, son ölçüm aralığındaki dosya baytlarından hesaplanır.',
  /** The file coming down, and how far the download has come. */
  downloaded: (file: string, done: number, total: number) => `İndirilen: ${file} · ${done}/${total} dosya`,
  stoppedHint: 'Sorunu giderdikten sonra işi yeniden aktif seçin.',
  lastSync: (when: string) => `Son kontrol: ${when}`,
  resume: 'Devam et',
  pause: 'Yüklemeyi duraklat',
  resumeRetry: 'Devam et ve hataları dene',
  retry: 'Hataları yeniden dene',
  pauseNote: 'Duraklatma yeni yüklemeleri durdurur; süren aktarım tamamlanır. İzleme ve indirme devam eder.',
  pendingTitle: 'Bekleyen dosyalar',
  pendingNote: 'Dosya değişimi bitince veya kilidi kalkınca yeniden denenir.',
  errorsTitle: 'Eşitleme hataları',
  conflictsTitle: 'Çakışma kopyaları',
  /** A file both sides changed, and the name the user's version was kept under. */
  conflict: (path: string, copy: string) => `${path} → ${copy}`,
  deletedNote: 'Silinen dosyaların ayrıntıları yönetim penceresindeki Eşitleme bölümünde.',
} as const;
