export const T = {
  title: 'Hesap',
  user: 'Kullanıcı',
  userEyebrow: 'KULLANICI',
  otherAccount: 'Farklı hesapla giriş yap',
  company: 'Firma',
  companyEyebrow: 'FİRMA',
  noCompany: '—',
  companyHint: 'Firmayı değiştirirseniz yeni firmada aktif iş seçmeniz gerekir.',
  session: 'Oturum',
  sessionEyebrow: 'OTURUM',
  signOut: 'Çıkış yap',
  signOutText:
    'Çıkışta kayıtlı oturum silinir, Y: bağlantısı ve etiketi kaldırılır ve tarayıcıdaki Kelpo oturumu kapatılır.',
  deleteFiles: 'Bu bilgisayardaki iş dosyalarını da sil',
  cancel: 'Vazgeç',
} as const;
