// The fixed texts of JobView, exactly as the user reads them.
import type { ReactNode } from 'react';
import { marked } from '../lib/marked';

export const T = {
  status: (status: ReactNode) => marked`Durum: ${status}`,
  delivery: (date: ReactNode) => marked`Teslim: ${date}`,
  responsible: (person: ReactNode) => marked`Sorumlu: ${person}`,
  balanceTitle: 'MÜŞTERİ TOPLAM BORCU',
  driveOk: (letter: string) => `${letter}: BAĞLI – AKTİF İŞLE EŞLEŞİYOR`,
  driveBad: (letter: string) => `${letter}: AKTİF İŞLE EŞLEŞMİYOR`,
  noDrive: 'SÜRÜCÜ BAĞLI DEĞİL',
  driveNote: '"İş Değiştir" ile işi yeniden seçerek sürücüyü bağlayabilirsiniz.',
  manage: 'İŞ YÖNETİMİ',
  showAll: 'Tümünü göster',
  newJob: '＋  YENİ İŞ',
  newJobTip: "Paltrex'ta yeni iş",
  noLinkTip: "Adres Paltrex'tan gelmedi",
  newOrderTip: 'Son 10 dakikada açtığınız en yeni sipariş',
  /** The button that activates the order the user opened last, its "new" tag drawn by the view. */
  newOrder: (tag: ReactNode, orderNumber: string, customer: string) =>
    marked`⚡ Yeni işi aktif yap ${tag} ${orderNumber} · ${customer}`,
  newTag: 'Yeni',
  finance: 'FİNANS VE ARŞİV',
  moveDownloads: '⤓  İndirilenleri aktif işe taşı',
  recordsNote: 'Paltrex özet bilgisi henüz gelmiyor; eksik alanlar "—" ve Paltrex düğmeleri kapalı.',
  folder: 'Klasör',
  edit: 'Düzenle',
  statusChange: 'Durum',
  switchJob: 'İş Değiştir',
  collection: 'Tahsilat',
  archive: 'Arşivde ara',
} as const;
