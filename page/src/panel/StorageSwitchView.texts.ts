// The fixed texts of StorageSwitchView, exactly as the user reads them.
export const T = {
  title: 'DEPOLAMA: ',
  checking: 'Kontrol ediliyor…',
  settingsHint:
    'Ağ ayarları büyük pencerede açıldı. Kaydedip bağlantıyı test ettikten sonra tekrar deneyin; kaydetmeden geçiş yapılmaz.',
  same: 'Bu depolama zaten seçili.',
  unsent:
    " dosya henüz Tolvu'a yüklenmedi. Geçmeden önce yüklenmesini bekleyebilirsiniz; yüklenmeyen dosya silinmez, bu bilgisayardaki önbellekte kalır.",
  reopenStart: 'Aktif iş ',
  reopenEnd: ' klasörüne taşınmadan yeniden açılacak ve sürücü ona bağlanacak. ',
  wait: 'Bekle ve geç',
  waiting: 'Bekleniyor…',
  go: 'Geç',
  going: 'Geçiliyor…',
} as const;
