// The CompanyPicker screen's fixed texts, as the user reads them.
export const T = {
  region: 'Firma seçimi',
  selected: 'Seçilen firma: ',
  loading: 'Firma bilgileri kontrol ediliyor…',
  label: 'Çalışacağınız firma',
  placeholder: 'Firma seçin',
  choose: 'Firmayı seç',
  empty: 'Hesabınıza bağlı firma bulunamadı.',
  reload: 'Listeyi yenile',
} as const;
