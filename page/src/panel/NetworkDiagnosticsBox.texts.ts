// The fixed texts of NetworkDiagnosticsBox, exactly as the user reads them.
import type { ReactNode } from 'react';
import { marked } from '../lib/marked';

export const T = {
  title: 'Ağ klasörü · Bağlantı tanısı',
  measuring: 'Ölçülüyor…',
  /** The last measurement in the box's head: access time, then the speeds that were measured. */
  summary: (access: string, write: string | null, read: string | null) =>
    `${access}${write !== null ? ` · ↑ ${write}` : ''}${read !== null ? ` · ↓ ${read}` : ''}`,
  direct:
    'Dosyalar doğrudan ağ klasöründe; Tolvu yüklemesi kapalı. Bu test diğer programların anlık aktarım hızını ölçmez.',
  testShare:
    'Hız testi geçici/test paylaşımında kullanılmalıdır. Canlı eski sunucuda yazma testi kapalıdır; yalnız erişim süresi ölçülebilir.',
  access: 'Erişimi ölç',
  speedTest: 'Okuma/yazma hız testi',
  confirm:
    'Aktif iş klasöründe benzersiz bir geçici test klasörü açılacak; 8 MiB rastgele veri yazılıp okunacak ve test dosyası ile klasörü temizlenecek. İş dosyaları kullanılmaz. Test sırasında ağ trafiği oluşur.',
  start: 'Hız testini başlat',
  running: 'Ölçülüyor… Ağ yanıtı bekleniyor; yeni test başlatılamaz.',
  accessTime: (time: ReactNode) => marked`Klasör erişimi: ${time} (3 ölçümün ortanca değeri)`,
  write: (speed: ReactNode) => marked`Yazma: ${speed}`,
  read: (speed: ReactNode) => marked`Okuma: ${speed}`,
  /** When the measurement was taken, and whether a speed test's data was cleaned up after it. */
  checkedAt: (when: string, cleaned: boolean) =>
    cleaned ? `Ölçüm: ${when} · 8 MiB test verisi temizlendi` : `Ölçüm: ${when}`,
  caveat:
    'Erişim süresi dosya sistemi yanıtıdır; ağ ping süresi değildir. İşletim sistemi ve sunucu önbelleği, disk yükü ve diğer aktarımlar sonuçları etkileyebilir. Yazma ölçümü diske gönderme isteğini de içerir; okuma önbellekten karşılanabilir.',
} as const;
