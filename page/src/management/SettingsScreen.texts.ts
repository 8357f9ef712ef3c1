export const T = {
  title: 'Ayarlar',
  hint: 'Depolama, sürücü harfi ve kısayollar bu bilgisayar için geçerlidir.',
} as const;
