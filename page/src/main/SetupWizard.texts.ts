// The SetupWizard screen's fixed texts, as the user reads them.
import type { SetupStage } from '../shell/commands';

// The wizard's steps are the set-up stages before it is done; a label for each.
type Step = Exclude<SetupStage, 'ready'>;

export const T = {
  product: 'Kelpo Desktop',
  setup: 'Kurulum',
  steps: 'Kurulum adımları',
  labels: { login: 'Giriş', company: 'Firma', storage: 'Ayarlar', job: 'Aktif iş' } satisfies Record<Step, string>,
  checking: 'Oturum kontrol ediliyor…',
  signInTitle: 'Kelpo hesabınızla giriş yapın',
  signInLine: 'Giriş tarayıcıda onaylanır; şifreniz bu uygulamaya yazılmaz.',
  signIn: 'Giriş yap',
  signInBusy: 'Giriş hazırlanıyor…',
  otherAccount: 'Farklı hesapla giriş yap',
  confirmTitle: 'Girişi onaylayın',
  confirmLine: 'Tarayıcıdaki kodun aşağıdaki kodla aynı olduğunu kontrol edip girişinizi onaylayın.',
  code: 'Giriş doğrulama kodu',
  awaiting: 'Tarayıcıdan onay bekleniyor…',
  cancel: 'İptal',
  signedInTitle: 'Giriş yapıldı',
  signedInLine: 'Başka bir hesapla çalışmak isterseniz yeniden giriş yapın.',
  companyTitle: 'Firma seçin',
  companyLine: 'Çalışacağınız firmayı seçin. Firmayı daha sonra Hesap bölümünden değiştirebilirsiniz.',
  storageTitle: 'İş dosyaları nerede tutulsun?',
  storageLine: 'Bu bilgisayar için bir kez seçilir; Ayarlar bölümünden değiştirebilirsiniz.',
  jobTitle: 'Aktif işi seçin',
  opening: (job: string) => `Aktif iş açılıyor: ${job}…`,
  unavailable: (reason: string) => `Aktif iş artık kullanılamıyor: ${reason}`,
  jobLine: 'Panel, Ctrl+Alt+Y ve sağ tık menüsü iş seçildikten sonra açılır.',
  resume: (orderNumber: string) => `Son aktif işi yeniden aç: ${orderNumber}`,
  jobs: 'İŞLER',
  back: 'Geri',
  next: 'Devam',
  saveNext: 'Kaydet ve devam',
  activate: 'Aktif işi yap',
  running: 'Bekleyin…',
} as const;
