// The set-up wizard of the main window walked as a person walks it: each function does one step
// with the screen's own controls and waits until the next step is on screen.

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
  const shown = (await kelpo.text(await kelpo.driver.findElement({ css: '.code' }))).trim();
  if (beforeConfirm) await beforeConfirm(shown);
  const code = await kelpo.service.confirmSignIn(connect);
  if (code !== shown) throw new Error(`the browser shows the code ${code}, the program ${shown}`);
  await kelpo.findByRole('heading', 'Firma seçin', { timeout: 20_000 });
  return code;
}

/** The company step: the company picked in the list, then "Devam". */
export async function chooseCompany(kelpo, tenantId = DEMO_COMPANY) {
  // The heading is shown before the list of companies has arrived: wait for the company's entry.
  const option = { css: `#company option[value="${tenantId}"]` };
  const entry = await kelpo.waitFor(async () => (await kelpo.driver.findElements(option))[0], {
    timeout: 20_000,
    message: `the company ${tenantId} in the list`,
  });
  await kelpo.click(entry);
  await kelpo.click(await kelpo.findByRole('button', 'Devam'));
  await kelpo.findByRole('heading', 'İş dosyaları nerede tutulsun?', { timeout: 20_000 });
}

/** The storage step: the local cache ("Tolvu"), then "Kaydet ve devam". */
export async function chooseLocalCache(kelpo) {
  await kelpo.click(await kelpo.findByRole('radio', /^Tolvu \(iş dosyaları/));
  await kelpo.click(await kelpo.findByRole('button', 'Kaydet ve devam'));
  await kelpo.findByRole('heading', 'Aktif işi seçin', { timeout: 20_000 });
}

/** The job step: the order's row in the list, then "Aktif işi yap". */
export async function activateJob(kelpo, orderNumber) {
  await kelpo.click(await kelpo.findByRole('button', new RegExp(`^${orderNumber}\\b`), { timeout: 20_000 }));
  await kelpo.click(await kelpo.findByRole('button', 'Aktif işi yap'));
}
