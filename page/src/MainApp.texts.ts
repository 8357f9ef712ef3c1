// The MainApp screen's fixed texts, as the user reads them.
export const T = {
  account: 'Kelpo hesabı',
  notSignedIn: 'Giriş yapılmadı.',
  folderRefused: 'Klasör onaylanmadı; iş açılmadı.',
  cancelFailed: 'Giriş isteği iptal edilemedi. Uygulamayı kapatıp tekrar açın.',
  deleteQuestion:
    "Bu bilgisayardaki tüm Kelpo iş dosyaları silinecek. Tolvu'daki dosyalar silinmez, ancak henüz yüklenmemiş değişiklikler kaybolur.\n\nDevam edilsin mi?",
  /** The tray's "Çıkış yap" while the set-up wizard shows, which has no sign-out card of its own. */
  signOutQuestion:
    'Çıkışta kayıtlı oturum silinir, Y: bağlantısı ve etiketi kaldırılır ve tarayıcıdaki Kelpo oturumu kapatılır.\n\nDevam edilsin mi?',
  close: 'Kapat',
} as const;
