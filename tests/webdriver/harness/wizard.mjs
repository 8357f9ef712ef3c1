// The set-up wizard of the main window walked as a person walks it: each step has a function that
// only makes the step's choice (pick...), for a test that looks at the step before it moves on,
// and one that makes the choice, presses the forward button and waits until the next step is on
// screen.

import { DEMO_COMPANY } from './dev-service.mjs';

/**
 * Sign-in: "Giriş yap", the browser page the program opened, the code shown in the window, the
 * confirmation in the browser. `beforeConfirm(code)` runs while the code is shown (to look at
 * it). Resolves with the code, once the company step is on screen.
 */
export async function signIn(kelpo, { beforeConfirm } = {}) {
  await kelpo.click(await kelpo.findByRole('button', 'Giriş yap'));
  const connect = await kelpo.waitFor(
    () => kelpo.openedUrls().find((u) => u.startsWith(`${kelpo.service.baseUrl}/desktop/connect`)),
    { message: 'the sign-in page opened in the browser' },
  );
  await kelpo.findByRole('heading', 'Girişi onaylayın');
  const shown = (await kelpo.text(await kelpo.findByRole('status', 'Giriş doğrulama kodu'))).trim();
  if (beforeConfirm) await beforeConfirm(shown);
  const code = await kelpo.service.confirmSignIn(connect);
  if (code !== shown) throw new Error(`the browser shows the code ${code}, the program ${shown}`);
  await kelpo.findByRole('heading', 'Firma seçin', { timeout: 20_000 });
  return code;
}

/** The company step's choice: the company picked in the list. Resolves with the list. */
export async function pickCompany(kelpo, tenantId = DEMO_COMPANY) {
  // The heading is shown before the list of companies has arrived, and the list only with them.
  const list = await kelpo.findByRole('combobox', 'Çalışacağınız firma', { timeout: 20_000 });
  const option = await kelpo.waitFor(async () => (await list.findElements({ css: `option[value="${tenantId}"]` }))[0], {
    timeout: 20_000,
    message: `the company ${tenantId} in the list`,
  });
  await kelpo.click(option);
  return list;
}

/** The company step: the company picked in the list, then "Devam". */
export async function chooseCompany(kelpo, tenantId = DEMO_COMPANY) {
  await pickCompany(kelpo, tenantId);
  await kelpo.click(await kelpo.findByRole('button', 'Devam'));
  await kelpo.findByRole('heading', 'İş dosyaları nerede tutulsun?', { timeout: 20_000 });
}

/** The storage step's choice: the local cache ("Tolvu"). Resolves with its radio button. */
export async function pickLocalCache(kelpo) {
  const radio = await kelpo.findByRole('radio', /^Tolvu \(iş dosyaları/);
  await kelpo.click(radio);
  return radio;
}

/** The storage step: the local cache, then "Kaydet ve devam". */
export async function chooseLocalCache(kelpo) {
  await pickLocalCache(kelpo);
  await kelpo.click(await kelpo.findByRole('button', 'Kaydet ve devam'));
  await kelpo.findByRole('heading', 'Aktif işi seçin', { timeout: 20_000 });
}

/** The job step's choice: the order's row in the list. Resolves with the row. */
export async function pickJob(kelpo, orderNumber) {
  const row = await kelpo.findByRole('button', new RegExp(`^${orderNumber}\\b`), { timeout: 20_000 });
  await kelpo.click(row);
  return row;
}

/**
 * The storage step with the network share: the share's root, user and password typed in, the
 * connection tested (its answer is returned), then "Kaydet ve devam".
 */
export async function chooseNetworkShare(kelpo, { root, user, password }) {
  await pickNetworkShare(kelpo);
  await kelpo.type(await kelpo.findByRole('textbox', 'Ağ kök yolu'), root);
  await kelpo.type(await kelpo.findByRole('textbox', 'Kullanıcı adı'), user);
  await kelpo.type(await kelpo.driver.findElement({ css: '#net-pass' }), password);
  await kelpo.click(await kelpo.findByRole('button', 'Bağlantıyı test et'));
  const answer = await kelpo.text(await kelpo.findByText(/^Bağlantı kuruldu\./, { timeout: 20_000 }));
  await kelpo.click(await kelpo.findByRole('button', 'Kaydet ve devam'));
  await kelpo.findByRole('heading', 'Aktif işi seçin', { timeout: 30_000 });
  return answer;
}

/**
 * The storage step's other choice: the network share, one click on its radio button, after
 * which the share's fields are there. Resolves with the radio button.
 */
export async function pickNetworkShare(kelpo) {
  const radio = await kelpo.findByRole('radio', /^Ağ klasörü \(iş dosyaları/);
  await kelpo.click(radio);
  await kelpo.findByRole('textbox', 'Ağ kök yolu', { timeout: 2_000 });
  return radio;
}

/** The job step: the order's row in the list, then "Aktif işi yap". */
export async function activateJob(kelpo, orderNumber) {
  await pickJob(kelpo, orderNumber);
  await kelpo.click(await kelpo.findByRole('button', 'Aktif işi yap'));
}
