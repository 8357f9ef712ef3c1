// The fixed texts of PanelApp, exactly as the user reads them.
export const T = {
  title: 'AKTİF İŞ KONTROLÜ',
  close: 'Kapat (Esc)',
  noCompany: '—',
  network: (root: string) => `Ağ: ${root}`,
  tolvu: '☁ Tolvu',
  change: 'Değiştir',
  settings: 'Ayarlar',
  settingsTip: 'Ayarlar (büyük pencere)',
  opening: 'Aktif iş açılıyor…',
  switchTitle: 'İŞ DEĞİŞTİR',
  chooseTitle: 'AKTİF İŞ SEÇİN',
  unavailable: (reason: string) => `Aktif iş artık kullanılamıyor: ${reason}`,
  offline: 'Sunucuya şu an ulaşılamıyor, son bilgiler gösteriliyor.',
} as const;
