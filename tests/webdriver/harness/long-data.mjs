// Data longer than a screen is laid out for, as offices have it: a customer whose name runs to
// 120 characters (one word of it 20 letters long), a file name of 200 characters (which Tolvu
// refuses: a name has at most 150), one of 150 characters that uploads, and the company's order
// book read over several pages. Screens must wrap, cut or scroll it; none may
// push a button out of reach or lay text on text.

import { DEMO_COMPANY } from './dev-service.mjs';

export const LONG_CUSTOMER =
  'Kuzey Anadolu Ambalaj Matbaacılık ve Yayıncılık Sanayi Ticaret Limited Şirketi Organize Sanayi Bölgesi ÇINARKARTONŞUBESİ';
export const LONG_FILE =
  'Müşteri onayı bekleyen son teklif dosyası – katalog baskısı, karton kutu ve etiket rulosu için gözden geçirilmiş fiyatlar ile teslim takvimi (revizyon 17, 2026) – ŞirketİçiKullanımaÖzelTaslakNüsha.pdf';
export const LONG_UPLOAD =
  'Teslim öncesi son kontrol – katalog baskısı, karton kutu ve etiket rulosu için gözden geçirilmiş fiyat teklifi ile teslim takvimi (revizyon 17) ÇŞ.pdf';

if (LONG_CUSTOMER.length !== 120 || LONG_FILE.length !== 200 || LONG_UPLOAD.length !== 150) throw new Error('the long data lost its length');

/**
 * Adds the long customer to the demo company (whose 60 customers and six pages of orders are
 * the service's seed) with two orders of its own, one opened just now (so it is new to the
 * user). Resolves with {customer, job, fresh}: `job` is the older, processing order.
 */
export async function addLongCustomer(service, tenantId = DEMO_COMPANY) {
  const customer = await service.addCustomer(tenantId, { displayName: LONG_CUSTOMER, accountCode: '120.09.120' });
  const job = await service.addOrder(tenantId, {
    customerId: customer.id,
    customerCode: customer.accountCode,
    orderNumber: 'SP-2026-7401',
    orderYear: 2026,
    status: 'Processing',
    plannedDeliveryDate: '2026-01-05',
    createdAtUtc: '2026-11-25T09:00:00Z',
  });
  const fresh = await service.addOrder(tenantId, {
    customerId: customer.id,
    customerCode: customer.accountCode,
    orderNumber: 'SP-2026-7402',
    orderYear: 2026,
    status: 'Confirmed',
  });
  return { customer, job, fresh };
}
