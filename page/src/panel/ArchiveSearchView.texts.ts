// The fixed texts of ArchiveSearchView, exactly as the user reads them.
export const T = {
  pickerTitle: 'ARŞİVDE ARA · TAMAMLANAN İŞLER',
  title: 'ARŞİVDE ARA',
  searching: (orderNumber: string) => `${orderNumber} klasörü aranıyor…`,
  /** How far the copy of the order's files has come, with the file coming down. */
  progress: (done: number, total: number, file: string) =>
    `${done}/${total} dosya indiriliyor${file ? ` · ${file}` : ''}`,
  /** The result line: what was opened, how many files came down, and the service's note. */
  opened: (downloaded: number, note: string | null) => {
    const opened =
      downloaded > 0
        ? `Klasör dosya yöneticisinde açıldı (${downloaded} dosya indirildi).`
        : 'Klasör dosya yöneticisinde açıldı.';
    return note ? `${opened} ${note}` : opened;
  },
  refused: 'Klasör onaylanmadı.',
} as const;
