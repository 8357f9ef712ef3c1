// The fixed texts of NetworkDiagnosticsBox, exactly as the user reads them.
export const T = {
  title: 'Ağ klasörü · Bağlantı tanısı',
  measuring: 'Ölçülüyor…',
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
  accessLabel: 'Klasör erişimi: ',
  median: ' (3 ölçümün ortanca değeri)',
  write: 'Yazma: ',
  read: 'Okuma: ',
  checkedAt: 'Ölçüm: ',
  cleaned: ' · 8 MiB test verisi temizlendi',
  caveat:
    'Erişim süresi dosya sistemi yanıtıdır; ağ ping süresi değildir. İşletim sistemi ve sunucu önbelleği, disk yükü ve diğer aktarımlar sonuçları etkileyebilir. Yazma ölçümü diske gönderme isteğini de içerir; okuma önbellekten karşılanabilir.',
} as const;
