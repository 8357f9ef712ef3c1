// The JobPicker's fixed texts, as the user reads them.
export const T = {
  switchWarning:
    'İş değiştirmeden önce açık belgeleri kaydedip kapatın. Y: yeni işe bağlanacak; eski belgeleri Y: üzerinden yeniden kaydetmeyin. Tolvu yüklemeleri arka planda sürer.',
  search: 'İş no veya müşteri ara…',
  searchArchive: 'İş no, müşteri adı veya kodu ara…',
  newTag: 'Yeni',
  loading: 'İşler yükleniyor…',
  /** No order matches the search, with `more` orders still to read. */
  noMatch: (more: boolean) => (more ? 'Eşleşen iş yok (daha fazla iş yükleyip tekrar arayın).' : 'Eşleşen iş yok.'),
  /** The same in the archive, among the completed orders. */
  noArchiveMatch: (more: boolean) =>
    more ? 'Eşleşen tamamlanmış iş yok (daha fazla iş yükleyip tekrar arayın).' : 'Eşleşen tamamlanmış iş yok.',
  more: 'Daha fazla iş yükle',
  moreLoading: 'Yükleniyor…',
  cancel: 'Vazgeç',
} as const;
