import type { OrderStatus } from '../shell/commands';

export const T = {
  order: 'Sipariş',
  customer: 'Müşteri',
  status: 'Durum',
  delivery: 'Teslim',
  active: 'Aktif',
  activate: 'Aktif iş yap',
} as const;

/** Status labels; a status outside the table is shown as it comes. */
export const ORDER_STATUS_LABELS: Readonly<Record<OrderStatus, string>> = {
  Draft: 'Taslak',
  Confirmed: 'Onaylandı',
  Processing: 'Hazırlanıyor',
  Completed: 'Tamamlandı',
  Cancelled: 'İptal',
};
