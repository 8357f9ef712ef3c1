// The spinner's name, as assistive technology reads it.
export const T = {
  loading: 'Yükleniyor',
} as const;
