// The CompanyPicker screen's fixed texts, as the user reads them.
import type { ReactNode } from 'react';
import { marked } from '../lib/marked';

export const T = {
  region: 'Firma seçimi',
  selected: (company: ReactNode) => marked`Seçilen firma: ${company}`,
  loading: 'Firma bilgileri kontrol ediliyor…',
  label: 'Çalışacağınız firma',
  placeholder: 'Firma seçin',
  choose: 'Firmayı seç',
  empty: 'Hesabınıza bağlı firma bulunamadı.',
  reload: 'Listeyi yenile',
} as const;
