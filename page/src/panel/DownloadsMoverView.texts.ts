// The fixed texts of DownloadsMoverView, exactly as the user reads them.
export const T = {
  title: 'İNDİRİLENLERİ AKTİF İŞE TAŞI',
  noJob: 'Önce aktif bir iş seçin.',
  reading: 'İndirilenler okunuyor…',
  target: (folder: string) => `Hedef: ${folder}`,
  /** An entry of the Downloads folder, a folder marked as one. */
  entry: (name: string, isFolder: boolean) => (isFolder ? `📁 ${name}` : name),
  empty: 'İndirilenler klasöründe taşınacak öğe yok.',
  all: 'Tümünü seç',
  moving: 'Taşınıyor…',
  /** The question before moving the chosen items into the active job's folder. */
  confirm: (count: number, folder: string) =>
    `${count} öğe "${folder}" klasörüne TAŞINACAK. Aynı adlı dosyanın üzerine yazılmaz; yeni ad verilir.`,
  moveChosen: (count: number) => `Seçilenleri taşı (${count})`,
  yes: 'Evet, taşı',
  /** How many items were moved, and whether some were saved under new names. */
  moved: (count: number, renamed: boolean) =>
    renamed ? `Taşınan: ${count} (aynı adlı dosyalar yeni adla kaydedildi)` : `Taşınan: ${count}`,
} as const;
