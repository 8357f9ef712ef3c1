export const T = {
  heading: 'Uygulama',
  autostart: ' Windows açılışında başlat (tepside, panel açılmadan)',
} as const;
