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
  const resize = async (width, height) => {
    await kelpo.driver.manage().window().setRect({ width, height });
    await kelpo.waitFor(async () => (await kelpo.driver.executeScript('return innerWidth + "x" + innerHeight;')) === `${width}x${height}`, {
      message: `the window at ${width} × ${height}`,
    });
  };
  // The step's own scrolling at its top and at its end (scrolled there as the wheel does, the
  // marks read once the page has handled the scroll).
  const scrolling = (selector) =>
    kelpo.driver.executeAsyncScript(
      `const [selector, done] = arguments;
       const area = document.querySelector(selector);
       const frames = (n, then) => (n ? requestAnimationFrame(() => frames(n - 1, then)) : then());
       const look = () => ({ more: area.hasAttribute('data-more-below'),
                             faded: (getComputedStyle(area).webkitMaskImage || getComputedStyle(area).maskImage || '').includes('gradient') });
       area.scrollTop = 0;
       frames(2, () => {
         const top = look();
         area.scrollTop = area.scrollHeight;
         frames(2, () => {
           const end = look();
           area.scrollTop = 0;
           done({ scrolls: area.scrollHeight > area.clientHeight + 1, top, end });
         });
       });`,
      selector,
    );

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
  // In the smallest window the step scrolls: the scroll bar stands beside the form's card, not on
  // its border, and the edge where more follows fades.
  await resize(900, 600);
  await checkScreen(kelpo, 'wizard-storage-network-900x600', CARD);
  const room = await kelpo.driver.executeScript(`
    const body = document.querySelector('.wizard-body'), card = body.querySelector('.settings-card');
    return Math.round(body.getBoundingClientRect().right - card.getBoundingClientRect().right);`);
  assert.ok(room >= 12, `the form's card ends ${room} px from the scroll bar's edge`);
  assert.deepEqual(await scrolling('.wizard-body'), {
    scrolls: true,
    top: { more: true, faded: true },
    end: { more: false, faded: false },
  });
  await resize(1100, 720);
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

  // In the smallest window only the order list scrolls: the heading, the hint, the search field
  // and the footer stay where they are.
  for (const [width, height] of [
    [1100, 720],
    [900, 600],
  ]) {
    await resize(width, height);
    if (width === 900) await checkScreen(kelpo, 'wizard-jobs-900x600', CARD);
    const still = await kelpo.driver.executeScript(`
      const body = document.querySelector('.wizard-body'), b = body.getBoundingClientRect();
      const inside = (e) => { const r = e.getBoundingClientRect(); return r.top >= b.top - 4 && r.bottom <= b.bottom + 4; };
      return { body: body.scrollHeight > body.clientHeight + 1,
               heading: inside(body.querySelector('h1')), hint: inside(body.querySelector('h1 ~ p.muted')),
               search: inside(body.querySelector('input[type=search]')) };`);
    assert.deepEqual(still, { body: false, heading: true, hint: true, search: true }, `${width} × ${height}`);
    const room = await kelpo.driver.executeScript(`
      const list = document.querySelector('.wizard-body .pick-rows'), row = list.querySelector('.pick-row');
      return Math.round(list.getBoundingClientRect().right - row.getBoundingClientRect().right);`);
    assert.ok(room >= 10, `the rows end ${room} px from the list's scroll bar edge`);
    const list = await scrolling('.wizard-body .pick-rows');
    assert.deepEqual(list, { scrolls: true, top: { more: true, faded: true }, end: { more: false, faded: false } }, `${width} × ${height}`);
  }

  // A click chooses the row, one more opens the job; the management shell follows.
  const row = await kelpo.findByRole('button', new RegExp(`^${job.orderNumber}\\b`));
  await kelpo.click(row);
  await kelpo.waitFor(async () => (await row.getAttribute('class')).split(' ').includes('on'), { message: 'the row chosen by one click' });
  await kelpo.click(await button('Aktif işi yap'));
  await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
}
