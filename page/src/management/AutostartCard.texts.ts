export const T = {
  heading: 'Uygulama',
  autostart: 'Oturum açılışında başlat (tepside, panel açılmadan)',
} as const;
