// The first run as a person goes through it: the real program, signed out on a fresh data
// folder, against the dev service, from "Giriş yap" to an active job in the local cache.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { By, DEMO_COMPANY, startKelpo, withFailureShots } from './harness/kelpo.mjs';

/** The folders exactly `depth` levels below `root`. */
function foldersAt(root, depth) {
  if (!existsSync(root)) return [];
  const here = readdirSync(root)
    .map((name) => path.join(root, name))
    .filter((p) => statSync(p).isDirectory());
  return depth === 1 ? here : here.flatMap((p) => foldersAt(p, depth - 1));
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

test('first run: sign in, choose a company and the local cache, make a job active', async (t) => {
  const kelpo = await startKelpo(t);
  await withFailureShots(kelpo, 'setup', () => first_run(kelpo));
});

async function first_run(kelpo) {
  let step = 0;
  const shot = (name) => kelpo.screenshot(`${String(++step).padStart(2, '0')}-${name}`);

  // Nobody is signed in: the page asks for the main window, which shows the login step.
  await kelpo.waitUntilShown({ timeout: 30_000 });
  await kelpo.findByRole('heading', 'Kelpo hesabınızla giriş yapın', { timeout: 30_000 });
  await shot('signed-out');

  await kelpo.click(await kelpo.findByRole('button', 'Giriş yap'));
  await kelpo.findByRole('heading', 'Girişi onaylayın');
  const code = await kelpo.text(await kelpo.findByRole('status', 'Giriş doğrulama kodu'));
  const connect = await kelpo.waitFor(() => kelpo.openedUrls().find((u) => u.includes('/desktop/connect')), {
    message: 'the sign-in page opened in the browser',
  });
  await shot('code');
  // The user compares the codes and confirms in the browser; the program notices by itself.
  assert.equal(await kelpo.service.confirmSignIn(connect), code, 'the program shows the code the browser shows');

  await kelpo.findByRole('heading', 'Firma seçin', { timeout: 20_000 });
  const list = await kelpo.findByRole('combobox', 'Çalışacağınız firma');
  const option = await kelpo.waitFor(
    async () => (await list.findElements(By.css(`option[value="${DEMO_COMPANY}"]`)))[0],
    { message: 'the demo company in the list' },
  );
  await option.click();
  const next = await kelpo.findByRole('button', 'Devam');
  await kelpo.waitFor(() => next.isEnabled(), { message: '"Devam" enabled once a company is chosen' });
  await shot('company');
  await kelpo.click(next);

  // A new computer chooses where the job files live: the storage step joins the step row.
  await kelpo.findByRole('heading', 'İş dosyaları nerede tutulsun?', { timeout: 20_000 });
  const steps = await kelpo.text(await kelpo.findByRole('list', 'Kurulum adımları'));
  assert.deepEqual(steps.split('\n').map((s) => s.trim()).filter(Boolean), ['✓ Giriş', '✓ Firma', '⚙ Ayarlar', '3 Aktif iş']);
  await kelpo.click(await kelpo.findByRole('radio', "Tolvu (iş dosyaları Kelpo Tolvu'da, bu bilgisayarda önbellek)"));
  await shot('storage');
  await kelpo.click(await kelpo.findByRole('button', 'Kaydet ve devam'));

  await kelpo.findByRole('heading', 'Aktif işi seçin', { timeout: 20_000 });
  const records = await kelpo.invoke('read_records', { tenantId: DEMO_COMPANY, orderPage: 1 });
  const order = records.orders.find((o) => o.status !== 'Cancelled' && o.status !== 'Completed');
  assert.ok(order, `an open order in the demo records: ${JSON.stringify(records.orders)}`);
  const activate = await kelpo.findByRole('button', 'Aktif işi yap');
  assert.equal(await activate.isEnabled(), false, '"Aktif işi yap" waits for a chosen job');
  await kelpo.click(
    await kelpo.findByRole('button', new RegExp(`^${escape(order.orderNumber)}( Yeni)? ${escape(order.customerName)}`)),
  );
  await kelpo.waitFor(() => activate.isEnabled(), { message: '"Aktif işi yap" enabled once a job is chosen' });
  await shot('job');
  await kelpo.service.clearRequests();
  await kelpo.click(activate);

  // Set-up is ready: the management shell takes the wizard's place.
  await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
  assert.equal(await kelpo.hasNoRole('list', 'Kurulum adımları'), true);
  await shot('ready');

  const view = await kelpo.invoke('sync_status');
  assert.equal(view.jobId, order.id);
  const customers = path.join(kelpo.home, '.local/share/KelpoDesktop/cache', DEMO_COMPANY, 'Müşteriler');
  const jobFolders = foldersAt(customers, 3).filter((p) => path.basename(p).includes(order.orderNumber));
  assert.deepEqual(jobFolders, [view.folder], `the one folder of order ${order.orderNumber} under ${customers}`);

  // The activation asked the service about the order and looked for the job's files in Tolvu.
  const seen = (await kelpo.service.requests()).map((r) => `${r.method} ${r.path} ${r.status}`);
  assert.ok(seen.includes(`GET /desktop/records/orders/${order.id}/summary 200`), `the order's check: ${seen}`);
  assert.ok(seen.some((r) => r.startsWith('GET /api/desktop/workspace/objects ')), `the listing: ${seen}`);
}
