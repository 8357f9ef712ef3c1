// The QuitDialog screen's fixed texts, as the user reads them.
export const T = {
  name: 'Uygulamadan çık',
  waiting: 'Aktif veya arka plandaki işlerde yükleme ya da son kontrol bekleniyor.',
  failed: 'Tolvu işlemleri tamamlanamadı. Yine de çıkarsanız yüklenmeyen dosyalar yalnız bu bilgisayarda kalır.',
  status: 'Yüklemeler bekleniyor…',
  wait: 'Yüklenmesini bekle ve çık',
  quit: 'Yine de çık',
  cancel: 'Vazgeç',
} as const;
