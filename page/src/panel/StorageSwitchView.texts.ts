// The fixed texts of StorageSwitchView, exactly as the user reads them.
import type { StorageMode } from '../shell/commands';

/** Each storage mode's name. */
export const MODE_LABELS: Readonly<Record<StorageMode, string>> = { tolvu: 'Tolvu', network: 'Ağ klasörü' };

export const T = {
  title: (mode: string) => `DEPOLAMA: ${mode}`,
  checking: 'Kontrol ediliyor…',
  settingsHint:
    'Ağ ayarları büyük pencerede açıldı. Kaydedip bağlantıyı test ettikten sonra tekrar deneyin; kaydetmeden geçiş yapılmaz.',
  same: 'Bu depolama zaten seçili.',
  unsent: (count: number) =>
    `${count} dosya henüz Tolvu'a yüklenmedi. Geçmeden önce yüklenmesini bekleyebilirsiniz; yüklenmeyen dosya silinmez, bu bilgisayardaki önbellekte kalır.`,
  /** What the switch does to the active job, followed by the native side's own sentence. */
  reopen: (mode: string, more: string) =>
    `Aktif iş ${mode} klasörüne taşınmadan yeniden açılacak ve sürücü ona bağlanacak. ${more}`,
  wait: 'Bekle ve geç',
  waiting: 'Bekleniyor…',
  go: 'Geç',
  going: 'Geçiliyor…',
} as const;
