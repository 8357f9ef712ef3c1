// The loading line's text when its screen gives none.
export const T = {
  loading: 'Yükleniyor…',
} as const;
