// The set-up wizard of the real program in its 1100 × 720 window, walked by one click per action,
// with an order book as long as an office's (a 120-character customer, three pages of orders): at
// every step each control fits in the card or scrolls into view with the footer still in reach,
// nothing moves under the pointer when a control takes the focus, Tab and Shift+Tab walk the
// controls in reading order with the focus drawn, and each click does what it says the first time.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { LONG_CUSTOMER, addLongCustomer } from './harness/long-data.mjs';
import { checkScreen } from './harness/screens.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';
import { pickCompany, signIn } from './harness/wizard.mjs';

const CARD = { regions: ['.wizard-card'] };
const FOOTER = (forward) => ['Geri', forward];

test('the wizard fits its window at every step and answers every first click', async (t) => {
  // The share the storage step tests: a private SMB server's.
  const nas = await SmbServer.start(t);
  const kelpo = await startKelpo(t);
  const { job } = await addLongCustomer(kelpo.service);
  await withFailureShots(kelpo, 'layout-wizard', () => walk(kelpo, job, nas));
});

async function walk(kelpo, job, nas) {
  const button = (name, options) => kelpo.findByRole('button', name, options);
  const heading = (name) => kelpo.findByRole('heading', name, { timeout: 30_000 });

  await kelpo.waitUntilShown({ timeout: 30_000 });
  assert.deepEqual(await kelpo.driver.executeScript('return [innerWidth, innerHeight];'), [1100, 720]);
  await heading('Kelpo hesabınızla giriş yapın');
  assert.deepEqual(await checkScreen(kelpo, 'wizard-signed-out', CARD), ['Giriş yap', 'Farklı hesapla giriş yap']);

  await signIn(kelpo, {
    beforeConfirm: async () => assert.deepEqual(await checkScreen(kelpo, 'wizard-code', CARD), ['İptal']),
  });

  // The company step: the list, then the footer.
  const list = await pickCompany(kelpo);
  // The drop-down list in the theme's dark fill with an arrow of its own, not the desktop's.
  const look = await kelpo.driver.executeScript(
    `const s = getComputedStyle(arguments[0]); return [s.appearance, s.backgroundColor, s.backgroundImage.includes('gradient')];`,
    list,
  );
  assert.deepEqual(look, ['none', 'rgb(18, 35, 58)', true]);
  assert.deepEqual(await checkScreen(kelpo, 'wizard-company', CARD), [
    'Çalışacağınız firma',
    'Listeyi yenile',
    ...FOOTER('Devam'),
  ]);
  await kelpo.click(await button('Devam'));

  // The storage step, first as it opens (the footer's button still focused from the click).
  await heading('İş dosyaları nerede tutulsun?');
  assert.deepEqual(await checkScreen(kelpo, 'wizard-storage', CARD), [
    "Tolvu (iş dosyaları Kelpo Tolvu'da, bu bilgisayarda önbellek)",
    'Sürücü harfi',
    'Ctrl+Alt+Y ile Aktif İş Kontrolü panelini aç',
    "İş seçilince sürücüyü dosya yöneticisinde aç",
    ...FOOTER('Kaydet ve devam'),
  ]);
  // One click chooses the share and shows its fields; the form with a test's answer still fits.
  const network = await kelpo.findByRole('radio', /^Ağ klasörü \(iş dosyaları/);
  await kelpo.click(network);
  assert.equal(await network.isSelected(), true, 'one click chooses the share');
  await kelpo.type(await kelpo.findByRole('textbox', 'Ağ kök yolu'), nas.root());
  await kelpo.type(await kelpo.findByRole('textbox', 'Kullanıcı adı'), SMB_USER);
  await kelpo.type(await kelpo.driver.findElement({ css: '#net-pass' }), SMB_PASSWORD);
  await kelpo.click(await button('Bağlantıyı test et'));
  await kelpo.findByText(/^Bağlantı kuruldu\./, { timeout: 20_000 });
  await checkScreen(kelpo, 'wizard-storage-network', CARD);
  const local = await kelpo.findByRole('radio', /^Tolvu \(iş dosyaları/);
  await kelpo.click(local);
  assert.equal(await local.isSelected(), true, 'one click goes back to the local cache');
  assert.equal(await kelpo.hasNoRole('textbox', 'Ağ kök yolu'), true);
  await kelpo.click(await button('Kaydet ve devam'));

  // The job step: three pages of orders scroll inside the card, the footer stays in view.
  await heading('Aktif işi seçin');
  await kelpo.findByRole('button', new RegExp(`^${job.orderNumber}\\b`), { timeout: 20_000 });
  for (const page of [2, 3]) {
    const more = await button('Daha fazla iş yükle');
    const rows = (await kelpo.findAllByRole('button', /^SP-|^SİP-/)).length;
    await kelpo.click(more);
    await kelpo.waitFor(async () => (await kelpo.findAllByRole('button', /^SP-|^SİP-/)).length > rows, {
      message: `order page ${page} after one click`,
    });
  }
  const reading = await checkScreen(kelpo, 'wizard-jobs', CARD);
  // "Aktif işi yap" waits for a choice: disabled, it is no stop yet.
  assert.deepEqual(reading.slice(-2), ['Daha fazla iş yükle', 'Geri'], 'the footer ends the walk');
  assert.ok(reading.filter((n) => n.includes(LONG_CUSTOMER.slice(0, 40))).length >= 2, 'both orders of the long customer listed');

  // A click chooses the row, one more opens the job; the management shell follows.
  const row = await kelpo.findByRole('button', new RegExp(`^${job.orderNumber}\\b`));
  await kelpo.click(row);
  await kelpo.waitFor(async () => (await row.getAttribute('class')).split(' ').includes('on'), { message: 'the row chosen by one click' });
  await kelpo.click(await button('Aktif işi yap'));
  await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
}
