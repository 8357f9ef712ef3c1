import type { ReactNode } from 'react';
import { marked } from '../lib/marked';

export const T = {
  title: 'Hakkında',
  version: 'Sürüm',
  versionEyebrow: 'SÜRÜM',
  product: (version: string) => `Kelpo Desktop ${version}`,
  ready: (version: ReactNode) => marked`Yeni sürüm hazır: ${version}`,
  install: 'Şimdi güncelle ve yeniden başlat',
  installing: 'Güncelleniyor…',
  upToDate: 'Güncel sürümü kullanıyorsunuz.',
  check: 'Güncellemeleri denetle',
  checking: 'Denetleniyor…',
  notes: 'Değişiklik notları',
  notesEyebrow: 'DEĞİŞİKLİK NOTLARI',
} as const;
