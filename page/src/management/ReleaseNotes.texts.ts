// The release notes the about screen shows, newest first.
export const RELEASE_NOTES = `# Değişiklik notları

## 0.1.7 — 5 Kasım 2026
- Müşteriler, Ayarlar ve Hesap bölümlerinin yerleşimi düzeltildi.

## 0.1.6 — 28 Ekim 2026
- Panel yerleşimi düzeltildi; "Yeniden dene" yüklemeleri sürdürür ve yeni bir kontrol ister; Tolvu'da listelenip indirilemeyen dosya ayrıca açıklanır.

## 0.1.5 — 28 Ekim 2026
- Güncelleme kurulumu, indirmeden önce ve kurmadan hemen önce tüm aktif ve arka plandaki Tolvu işlerini yeni bir taramayla denetler.
- Değiştirilen iş arka planda eşitlenmeye devam eder; işe dönüldüğünde aynı eşitleme sürdürülür.
- İş, firma ve ayar değişiklikleri sıraya alınır; ağ işinde iş değişikliği açık dosyalar kapalıyken bağlantı zorlamaz.
- İçerik özetleri, değişmeyen yükleme kopyaları, indirmeler sırasında yerel değişikliklerin korunması; kilitli dosyalar silinmiş sayılmaz, durum dosyası hataları bildirilir.
- Ağ modunda bağlantı tanısı; panelde hızlar, bekleyen dosyalar, hatalar, duraklatma ve yeniden deneme ile küçük aktarım durumu.

## 0.1.4
- Tamamlanmış işleri aktif işi değiştirmeden salt okunur açan arşiv araması ("Arşivde ara"); Paltrex bağlantıları kayıt seçili açılır.

## 0.1.3
- Ana form olarak panel, kurulumda firma ve aktif iş zorunlu, Y: ve Gezgin ile iş değiştirme, panelde depolama modu ve geçiş, sol menülü yönetim penceresi, geçici sunucu hatalarında seçimler korunur, iş işaretleri kaldırıldı, "Yeni işi aktif yap".

## 0.1.2
- Aktif İş Kontrolü paneli (Ctrl+Alt+Y), ağ klasörü modu, yeni klasör düzeni, İndirilenleri aktif işe taşı, simge yenileme.

## 0.1.1
- Kelpo logosu (uygulama, pencere, kurulum sihirbazı, Başlat menüsü ve tepsi simgesi).
`;
