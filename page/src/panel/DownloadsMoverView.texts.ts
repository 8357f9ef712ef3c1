// The fixed texts of DownloadsMoverView, exactly as the user reads them.
export const T = {
  title: 'İNDİRİLENLERİ AKTİF İŞE TAŞI',
  noJob: 'Önce aktif bir iş seçin.',
  reading: 'İndirilenler okunuyor…',
  target: 'Hedef: ',
  empty: 'İndirilenler klasöründe taşınacak öğe yok.',
  all: ' Tümünü seç',
  moving: 'Taşınıyor…',
  confirmEnd: ' klasörüne TAŞINACAK. Aynı adlı dosyanın üzerine yazılmaz; yeni ad verilir.',
  yes: 'Evet, taşı',
  moved: 'Taşınan: ',
  renamed: ' (aynı adlı dosyalar yeni adla kaydedildi)',
} as const;
