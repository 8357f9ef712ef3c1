// The settings form of the management window in the real program while the panel switches the
// job's storage: with "Ayarlar" open, a switch from the panel to the network share shows
// "Ağ klasörü" in the form as the sidebar drops "Eşitleme", and an unchanged "Ayarları kaydet"
// then keeps the mode and the job. Also, what the service is told of this computer at the
// sign-in: Linux sets no COMPUTERNAME, so its host name.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { hostname } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, FIRST_CUSTOMER, DevService, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { poll } from './harness/processes.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';

const JOB = { orderNumber: 'SP-2026-7302', orderYear: 2026, status: 'Processing' };
const NETWORK = /^Ağ klasörü \(iş dosyaları/;

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));

const SYNC_IN_SIDEBAR = `return [...document.querySelectorAll('nav[aria-label="Bölümler"] button')].some((b) => b.innerText.includes('Eşitleme'));`;

// In the main window's page: the moments at which the sidebar lost "Eşitleme" and the form
// showed the network share, as the page saw them.
const WATCH = `
  window.__seen = {};
  const look = () => {
    const now = performance.now();
    const sections = [...document.querySelectorAll('nav[aria-label="Bölümler"] button')].map((b) => b.innerText);
    if (sections.length > 0 && !sections.some((s) => s.includes('Eşitleme'))) window.__seen.sidebar ??= now;
    const radio = [...document.querySelectorAll('#storage-settings input[type=radio]')].find((r) =>
      r.closest('label')?.innerText.trim().startsWith('Ağ klasörü'));
    if (radio?.checked) window.__seen.form ??= now;
    if (window.__seen.sidebar === undefined || window.__seen.form === undefined) requestAnimationFrame(look);
  };
  look();`;

test('with "Ayarlar" open, a switch from the panel shows in the form; an unchanged save keeps it', async (t) => {
  // The share the switch goes to: a private SMB server's.
  const nas = await SmbServer.start(t);
  const root = nas.root();
  const service = await DevService.start({ autoConfirm: true });
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: 'Ayar-01', ...JOB }));
  const kelpo = await startKelpo(t, { service, env: { COMPUTERNAME: null } });

  await withFailureShots(kelpo, 'settings-follow-switch', async () => {
    await kelpo.invoke('begin_login', { differentAccount: null });
    await wait(async () => (await kelpo.invoke('auth_status')).authenticated, 'the sign-in');
    const sessions = readJson(path.join(service.dataDir, 'sessions.json'));
    assert.deepEqual(
      sessions.map((s) => s.deviceName),
      [hostname()],
      'the service is told the host name',
    );

    await kelpo.invoke('select_company', { tenantId: DEMO_COMPANY });
    // The share is known (for the switch below); the job files stay in the local cache.
    await kelpo.invoke('save_storage_settings', {
      input: { storage: 'tolvu', networkRoot: root, networkUser: SMB_USER, password: SMB_PASSWORD, driveLetter: 'Y', hotkey: true, openExplorer: false },
    });
    await kelpo.invoke(
      'activate_job',
      { tenantId: DEMO_COMPANY, jobId: JOB.id, orderNumber: JOB.orderNumber, customerName: JOB.customerName, confirmFolder: null, openExplorer: false, resume: false },
      { timeout: 60_000 },
    );
    // Loaded again, the page starts as it does for a user whose set-up is done.
    await kelpo.driver.navigate().refresh();
    await kelpo.switchToWindow('main');
    await kelpo.invoke('focus_main');
    await kelpo.waitUntilShown({ timeout: 20_000 });
    await kelpo.click(await kelpo.findByRole('button', /Ayarlar$/, { timeout: 30_000 }));
    const tolvu = await kelpo.findByRole('radio', /^Tolvu \(iş dosyaları/, { timeout: 20_000 });
    assert.equal(await tolvu.isSelected(), true);
    await kelpo.waitFor(() => kelpo.driver.executeScript(SYNC_IN_SIDEBAR), { message: 'the sidebar of the local cache' });
    await kelpo.driver.executeScript(WATCH);

    // The switch, from the panel, with nothing left to upload.
    kelpo.startAgain();
    await kelpo.switchToWindow('panel');
    await kelpo.waitUntilShown({ timeout: 20_000 });
    await kelpo.click(await kelpo.findByRole('button', 'Değiştir', { timeout: 20_000 }));
    await kelpo.findByText('DEPOLAMA: AĞ KLASÖRÜ');
    await kelpo.click(await kelpo.findByRole('button', 'Geç', { timeout: 30_000 }));
    await kelpo.findByText('Ağ klasörü · Bağlantı tanısı', { timeout: 60_000 });
    assert.equal(readJson(path.join(kelpo.dataDir, 'settings.json')).storage, 'network');

    await kelpo.switchToWindow('main');
    const seen = await kelpo.waitFor(
      async () => {
        const s = await kelpo.driver.executeScript('return window.__seen;');
        return s.sidebar !== undefined && s.form !== undefined && s;
      },
      { timeout: 20_000, message: 'the sidebar and the form to follow the switch' },
    );
    const late = Math.round(seen.form - seen.sidebar);
    t.diagnostic(`the form showed the share ${late} ms after the sidebar`);
    assert.ok(late < 1000, `the form showed the share ${late} ms after the sidebar`);
    assert.equal(await (await kelpo.findByRole('radio', NETWORK)).isSelected(), true);
    assert.equal(await (await kelpo.findByRole('textbox', 'Ağ kök yolu')).getAttribute('value'), root);

    // Saved unchanged: the mode and the job stay.
    const job = (await kelpo.invoke('setup_state')).job;
    await kelpo.click(await kelpo.findByRole('button', 'Ayarları kaydet'));
    const status = await kelpo.text(await kelpo.findByText(/^Kaydedildi\./, { timeout: 30_000 }));
    assert.ok(!status.includes('Aktif iş bırakıldı'), status);
    assert.equal(readJson(path.join(kelpo.dataDir, 'settings.json')).storage, 'network');
    const after = await kelpo.invoke('setup_state');
    assert.equal(after.stage, 'ready');
    assert.deepEqual(after.job, job);
    assert.equal(await (await kelpo.findByRole('radio', NETWORK)).isSelected(), true);
    await kelpo.findByRole('navigation', 'Bölümler');
  });
});
