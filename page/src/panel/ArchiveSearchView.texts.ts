// The fixed texts of ArchiveSearchView, exactly as the user reads them.
export const T = {
  pickerTitle: 'ARŞİVDE ARA · TAMAMLANAN İŞLER',
  title: 'ARŞİVDE ARA',
  searching: ' klasörü aranıyor…',
  opened: 'Klasör dosya yöneticisinde açıldı',
  refused: 'Klasör onaylanmadı.',
} as const;
