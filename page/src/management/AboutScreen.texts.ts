export const T = {
  title: 'Hakkında',
  version: 'Sürüm',
  versionEyebrow: 'SÜRÜM',
  product: 'Kelpo Desktop ',
  ready: 'Yeni sürüm hazır: ',
  install: 'Şimdi güncelle ve yeniden başlat',
  installing: 'Güncelleniyor…',
  upToDate: 'Güncel sürümü kullanıyorsunuz.',
  check: 'Güncellemeleri denetle',
  checking: 'Denetleniyor…',
  notes: 'Değişiklik notları',
  notesEyebrow: 'DEĞİŞİKLİK NOTLARI',
} as const;
