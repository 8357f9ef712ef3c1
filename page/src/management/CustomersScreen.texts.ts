export const T = {
  title: 'Müşteriler',
  hint: 'Bir müşteri seçin: işleri sağda görünür.',
  reload: 'Yenile',
  search: 'Kod veya müşteri ara…',
  loading: 'Müşteriler yükleniyor…',
  none: 'Bu firmada müşteri kaydı bulunamadı.',
  noMatch: 'Aramanıza uyan müşteri yok.',
  /** How many customers the search shows, of how many were read, and whether the company has more. */
  count: (shown: number, read: number, more: boolean) => {
    const counted = shown === read ? `${shown} müşteri` : `${shown} / ${read} müşteri`;
    return more ? `${counted} (daha fazlası var)` : counted;
  },
  list: 'Müşteriler',
  moreCustomers: 'Daha fazla müşteri yükle',
  moreLoading: 'Yükleniyor…',
  choose: 'Soldan bir müşteri seçin.',
  /** The chosen customer's code and how many of the orders read so far are theirs. */
  jobs: (code: string, count: number, more: boolean) => `${code} · ${count} iş${more ? ' (yüklenenler arasında)' : ''}`,
  noneLoaded: 'Yüklenen işler arasında bu müşteriye ait iş yok. Daha fazla iş yükleyip tekrar bakın.',
  noneAtAll: 'Bu müşteriye ait iş bulunamadı.',
  moreOrders: 'Daha fazla iş yükle',
} as const;
