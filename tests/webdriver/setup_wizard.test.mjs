// The first run through the set-up wizard of the real program, signed out on a fresh data folder,
// against the dev service, from "Giriş yap" to an active job in the local cache: a picture of
// every step, the step row, and the footer's buttons at each step (when they are there, when they
// are enabled, what they read while a step runs), going back and forward between the steps. What
// comes after the set-up is the day story's.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, DEMO_USER, FIRST_CUSTOMER, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { pickCompany, pickJob, pickLocalCache, signIn } from './harness/wizard.mjs';

const SUMMARY = (order) => `/desktop/records/orders/${order.id}/summary`;

test('first run through the set-up wizard: every step, its footer, back and forward', async (t) => {
  const kelpo = await startKelpo(t);
  const order = await kelpo.service.addOrder(DEMO_COMPANY, {
    customerId: FIRST_CUSTOMER,
    customerCode: 'Çınar-01',
    orderNumber: 'SP-2026-7101',
    orderYear: 2026,
    status: 'Processing',
  });
  await withFailureShots(kelpo, 'setup', () => firstRun(kelpo, order));
});

async function firstRun(kelpo, order) {
  let shots = 0;
  const shot = (name) => kelpo.screenshot(`${String(++shots).padStart(2, '0')}-${name}`);

  /** The step row as read: each step's text, the current one in brackets. */
  const stepRow = async () => {
    const row = await kelpo.findByRole('list', 'Kurulum adımları');
    const steps = [];
    for (const item of await row.findElements({ css: 'li' })) {
      const text = (await kelpo.text(item)).replace(/\s+/g, ' ').trim();
      steps.push((await item.getAttribute('aria-current')) === 'step' ? `[${text}]` : text);
    }
    return steps;
  };

  /**
   * The footer: "Geri" and the forward button `forward`, each enabled or not. Both from one look
   * at the page's buttons: a step that waits on the service is looked at while it waits, and on a
   * loaded machine two looks took longer than the wait.
   */
  const footer = async (forward) => {
    const names = ['Geri', forward];
    const pattern = new RegExp(`^(${names.map((n) => n.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})$`);
    return kelpo.waitFor(
      async () => {
        const seen = {};
        for (const button of await kelpo.findAllByRole('button', pattern)) {
          const name = (await button.getAccessibleName()).replace(/\s+/g, ' ').trim();
          assert.equal(name in seen, false, `two buttons named "${name}"`);
          seen[name] = await button.isEnabled();
        }
        return names.every((n) => n in seen) ? { back: seen.Geri, [forward]: seen[forward] } : undefined;
      },
      { message: `the footer's "Geri" and "${forward}"` },
    );
  };

  /** Waits until the button `name` is enabled (a choice or an answer enables it). */
  const enabled = async (name) => {
    const button = await kelpo.findByRole('button', name);
    await kelpo.waitFor(() => button.isEnabled(), { message: `"${name}" enabled` });
    return button;
  };

  /** Each step's screen is the step alone: no error toast on the way. */
  const noError = async () => assert.equal(await kelpo.hasNoRole('alert'), true, await kelpo.text());

  // Signed out: the main window shows the login step, without the footer.
  await kelpo.waitUntilShown({ timeout: 30_000 });
  await kelpo.findByRole('heading', 'Kelpo hesabınızla giriş yapın', { timeout: 30_000 });
  assert.deepEqual(await stepRow(), ['[1 Giriş]', '2 Firma', '3 Aktif iş']);
  assert.equal(await kelpo.hasNoRole('button', 'Geri'), true, 'no footer while signed out');
  assert.equal(await kelpo.hasNoRole('button', 'Devam'), true, 'no footer while signed out');
  await kelpo.findByRole('button', 'Farklı hesapla giriş yap');
  await noError();
  await shot('signed-out');

  // The code, while the browser waits for the confirmation: still no footer, only "İptal".
  await signIn(kelpo, {
    beforeConfirm: async (code) => {
      assert.match(code, /\S/, 'a code is shown');
      assert.deepEqual(await stepRow(), ['[1 Giriş]', '2 Firma', '3 Aktif iş']);
      assert.equal(await kelpo.hasNoRole('button', 'Geri'), true, 'no footer while the code is shown');
      assert.equal(await (await kelpo.findByRole('button', 'İptal')).isEnabled(), true);
      await kelpo.findByText('Tarayıcıdan onay bekleniyor…');
      await noError();
      await shot('code');
    },
  });

  // Signed in: the company step, whose "Devam" waits for a company.
  assert.deepEqual(await stepRow(), ['✓ Giriş', '[2 Firma]', '3 Aktif iş']);
  await kelpo.findByRole('combobox', 'Çalışacağınız firma', { timeout: 20_000 });
  assert.deepEqual(await footer('Devam'), { back: true, Devam: false });
  await noError();
  await shot('company');

  // Back to the login step, now signed in: the first step has no way back, "Devam" leads on.
  await kelpo.click(await kelpo.findByRole('button', 'Geri'));
  await kelpo.findByRole('heading', 'Giriş yapıldı');
  await kelpo.findByText(DEMO_USER);
  assert.deepEqual(await stepRow(), ['[1 Giriş]', '2 Firma', '3 Aktif iş']);
  assert.deepEqual(await footer('Devam'), { back: false, Devam: true });
  await shot('signed-in');
  await kelpo.click(await kelpo.findByRole('button', 'Devam'));
  await kelpo.findByRole('heading', 'Firma seçin');

  // A company picked in the list enables "Devam", which selects it.
  await pickCompany(kelpo, DEMO_COMPANY);
  await enabled('Devam');
  await shot('company-chosen');
  await kelpo.click(await kelpo.findByRole('button', 'Devam'));

  // A new computer chooses where the job files live: the storage step joins the step row.
  await kelpo.findByRole('heading', 'İş dosyaları nerede tutulsun?', { timeout: 20_000 });
  assert.deepEqual(await stepRow(), ['✓ Giriş', '✓ Firma', '[⚙ Ayarlar]', '3 Aktif iş']);
  assert.deepEqual(await footer('Kaydet ve devam'), { back: true, 'Kaydet ve devam': true });
  await noError();

  // Back to the company step and forward again: the chosen company is kept, the storage step
  // stays in the row.
  await kelpo.click(await kelpo.findByRole('button', 'Geri'));
  await kelpo.findByRole('heading', 'Firma seçin');
  const list = await kelpo.findByRole('combobox', 'Çalışacağınız firma', { timeout: 20_000 });
  await kelpo.waitFor(async () => (await list.getAttribute('value')) === DEMO_COMPANY, {
    message: 'the chosen company in the list',
  });
  assert.deepEqual(await stepRow(), ['✓ Giriş', '[2 Firma]', '⚙ Ayarlar', '3 Aktif iş']);
  assert.deepEqual(await footer('Devam'), { back: true, Devam: true });
  await kelpo.click(await kelpo.findByRole('button', 'Devam'));
  await kelpo.findByRole('heading', 'İş dosyaları nerede tutulsun?', { timeout: 20_000 });

  const radio = await pickLocalCache(kelpo);
  assert.equal(await radio.isSelected(), true);
  await shot('storage');
  await kelpo.click(await kelpo.findByRole('button', 'Kaydet ve devam'));

  // The job step: "Aktif işi yap" waits for a job chosen in the list; choosing does not activate.
  await kelpo.findByRole('heading', 'Aktif işi seçin', { timeout: 20_000 });
  assert.deepEqual(await stepRow(), ['✓ Giriş', '✓ Firma', '✓ Ayarlar', '[3 Aktif iş]']);
  await kelpo.findByRole('button', new RegExp(`^${order.orderNumber}\\b`), { timeout: 20_000 });
  assert.deepEqual(await footer('Aktif işi yap'), { back: true, 'Aktif işi yap': false });
  await noError();
  await shot('jobs');
  await pickJob(kelpo, order.orderNumber);
  await enabled('Aktif işi yap');
  assert.equal(await kelpo.service.count('GET', SUMMARY(order)), 0, 'a chosen row is not activated yet');
  await shot('job-chosen');

  // The service holds the order's check back until the step has been looked at: meanwhile the
  // step shows the opening job and both footer buttons wait. The hold ends by itself at 18 s,
  // within the program's own time-out of a request.
  await kelpo.service.clearRequests();
  await kelpo.service.fault({ path: SUMMARY(order), method: 'GET', delayMs: 18_000, held: true, count: 1 });
  const opened = kelpo.openedUrls().length;
  await kelpo.click(await kelpo.findByRole('button', 'Aktif işi yap'));
  await kelpo.findByText(`Aktif iş açılıyor: ${order.orderNumber}…`);
  assert.deepEqual(await footer('Bekleyin…'), { back: false, 'Bekleyin…': false });
  await shot('activating');
  await kelpo.service.clearFaults();

  // Set-up is ready: the management shell takes the wizard's place.
  await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
  assert.equal(await kelpo.hasNoRole('list', 'Kurulum adımları'), true);
  await noError();
  await shot('ready');

  // The job folder in the local cache, the one the engine syncs.
  const view = await kelpo.invoke('sync_status');
  assert.equal(view.jobId, order.id);
  const folder = path.join(kelpo.dataDir, 'cache', DEMO_COMPANY, 'Müşteriler', 'Çınar-01', '2026', order.orderNumber);
  assert.equal(view.folder, folder);
  assert.ok(existsSync(path.join(folder, '01 - Gelen Dosyalar')), `${folder} made with its sub-folders`);

  // The activation asked the service about the order and looked for the job's files in Tolvu.
  const seen = (await kelpo.service.requests()).map((r) => `${r.method} ${r.path} ${r.status}`);
  assert.ok(seen.includes(`GET ${SUMMARY(order)} 200`), `the order's check: ${seen}`);
  assert.ok(seen.some((r) => r.startsWith('GET /api/desktop/workspace/objects ')), `the listing: ${seen}`);
  // The wizard's activation opens the job in the file manager.
  assert.ok(kelpo.openedUrls().length > opened, `the file manager opened: ${kelpo.openedUrls()}`);
}
