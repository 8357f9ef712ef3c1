// The StorageSettingsForm screen's fixed texts, as the user reads them.
export const T = {
  reading: 'Ayarlar okunuyor…',
  card: 'Depolama ayarları',
  mode: 'Depolama modu',
  tolvu: "Tolvu (iş dosyaları Kelpo Tolvu'da, bu bilgisayarda önbellek)",
  network: 'Ağ klasörü (iş dosyaları ağ paylaşımında)',
  root: 'Ağ kök yolu',
  rootExample: '\\\\192.168.1.20\\isler',
  user: 'Kullanıcı adı',
  password: 'Şifre',
  passwordSaved: 'Kayıtlı – değiştirmek için yazın',
  passwordHint: 'Şifre yalnız masaüstü anahtarlığında saklanır.',
  test: 'Bağlantıyı test et',
  writeTest: 'Yazma testi',
  /** While the share test (either one) awaits its answer. */
  testing: 'Bağlantı test ediliyor…',
  writeQuestion: 'Yazma testi için ağ kök klasörüne geçici bir dosya yazılıp hemen silinecek.\n\nDevam edilsin mi?',
  drive: 'Sürücü harfi',
  hotkey: 'Ctrl+Alt+Y ile Aktif İş Kontrolü panelini aç',
  openExplorer: 'İş seçilince sürücüyü dosya yöneticisinde aç',
  save: 'Ayarları kaydet',
  /** After a save that kept the active job, with the native side's note when it has one. */
  saved: (note: string | null) => (note ? `Kaydedildi. ${note}` : 'Kaydedildi.'),
  /** After a save that let the active job go. */
  savedDropped: (note: string | null) =>
    note
      ? `Kaydedildi. Aktif iş bırakıldı; işi yeniden seçin. ${note}`
      : 'Kaydedildi. Aktif iş bırakıldı; işi yeniden seçin.',
} as const;
