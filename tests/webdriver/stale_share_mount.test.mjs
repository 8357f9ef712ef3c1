// A mount of the network share that outlived its connection, and a server that has since given the
// user a new password: GVfs keeps the login the mount was made with, so the old mount refuses
// everything. Once by the program's own mount left behind by a program that was killed, found at
// the next start (a quit while the server does not answer can leave one too, when GVfs gives up
// the unmount); once by the mount of a running program whose server restarted with the new
// password. The old password reads as refused, not as a share that cannot be
// reached, and the new one, tested and saved in the storage form, opens the job again. The share
// is a private smbd of the test's own (harness/smb-server.mjs), reached through GVfs.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, DevService, FIRST_CUSTOMER, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { activateJob, chooseCompany, chooseNetworkShare, signIn } from './harness/wizard.mjs';
import { alive, poll } from './harness/processes.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';

const NEW_PASSWORD = 'yeni-şifre-44';
const REFUSED = "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.";

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));

/** The share's mount in GVfs's FUSE folder of this desktop, by its folder's name. */
function mountOf(nas) {
  return `smb-share:server=${nas.address},share=isler`;
}
function mounted(nas) {
  return readdirSync(path.join(process.env.XDG_RUNTIME_DIR, 'gvfs')).includes(mountOf(nas));
}

/** The answer of the storage form's share test, once it is there (not the line that waits for it). */
function testAnswer(kelpo) {
  return kelpo.waitFor(
    () =>
      kelpo.driver.executeScript(
        `const lines = [...document.querySelectorAll('#storage-settings [role="status"], #storage-settings [role="alert"]')];
         return lines.map((l) => l.innerText.trim()).find((t) => t && !t.endsWith('…')) ?? null;`,
      ),
    { timeout: 45_000, message: "the share test's answer" },
  );
}

/** The job's folder on the server answers through Y:: a file written there lands in it. */
function writtenThroughY(kelpo, nas, job, name) {
  const driveY = path.join(kelpo.home, '.local/share/kelpo-drives/Y');
  writeFileSync(path.join(driveY, name), 'yeni şifreyle');
  const onServer = path.join(nas.folder(), 'Müşteriler', job.customerCode, String(job.orderYear), job.orderNumber, name);
  return readFileSync(onServer, 'utf8');
}

test('the start after the password changed under a mount a killed program left: refused, then the new password opens the job', async (t) => {
  const JOB = { orderNumber: 'SP-2026-8401', orderYear: 2026, status: 'Processing', customerCode: 'Eski-01' };
  const nas = await SmbServer.start(t);
  const service = await DevService.start();
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, ...JOB }));

  // The first day: the job opened on the share, then the program was killed: its mount stays.
  const first = await startKelpo(t, { service, keepUserFolder: true });
  const userFolder = first.userFolder;
  t.after(() => rmSync(userFolder, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 }));
  const resumeFile = path.join(first.dataDir, 'resume.json');
  await withFailureShots(first, 'stale-share-mount-first-day', async () => {
    await first.waitUntilShown({ timeout: 30_000 });
    await signIn(first);
    await chooseCompany(first, DEMO_COMPANY);
    await chooseNetworkShare(first, { root: nas.root(), user: SMB_USER, password: SMB_PASSWORD });
    await activateJob(first, JOB.orderNumber);
    await wait(() => existsSync(resumeFile) && readJson(resumeFile).job?.id === JOB.id, 'the job remembered', 60_000);
    await first.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
    const pid = first.pid;
    process.kill(pid, 'SIGKILL');
    await wait(() => !alive(pid), 'the program to end', 60_000);
  });
  await first.stop();
  assert.ok(mounted(nas), 'the mount outlives the program');

  // The administrator restarts the server and gives the user a new password.
  await nas.halt();
  nas.setPassword(NEW_PASSWORD);
  await nas.resume();
  assert.ok(mounted(nas), 'the old mount is still there');

  const kelpo = await startKelpo(t, { service, userFolder });
  const heading = (name) => kelpo.findByRole('heading', name, { timeout: 60_000 });

  await t.test('the job step says the password was refused', () =>
    withFailureShots(kelpo, 'stale-share-mount-refused', async () => {
      // What the job step says of the job it could not open again.
      const stepAlert = () =>
        kelpo.waitFor(
          async () => {
            const alerts = await kelpo.driver.findElements({ css: '.wizard-body [role="alert"]' });
            return alerts.length > 0 && kelpo.text(alerts[0]);
          },
          { timeout: 90_000, message: 'the job step to tell why the job did not open' },
        );
      await kelpo.waitUntilShown({ timeout: 60_000 });
      await heading('Aktif işi seçin');
      assert.equal(await stepAlert(), REFUSED);
    }),
  );

  await t.test('the new password, tested and saved in the storage step, opens the job again', () =>
    withFailureShots(kelpo, 'stale-share-mount-new-password', async () => {
      // A toast of the start's failure may lie over the footer: closed, as the user does.
      const closeToast = async () => {
        for (const close of await kelpo.driver.findElements({ xpath: '//button[normalize-space()="Kapat"]' }))
          if (await close.isDisplayed()) await kelpo.click(close);
      };
      await heading('Aktif işi seçin');
      // One click on "Geri": the settings, where the new password is typed, tested and saved.
      await closeToast();
      await kelpo.click(await kelpo.findByRole('button', 'Geri'));
      await heading('İş dosyaları nerede tutulsun?');
      const password = await kelpo.waitFor(async () => (await kelpo.driver.findElements({ css: '#net-pass' }))[0], {
        timeout: 20_000,
        message: 'the password field',
      });
      await kelpo.type(password, NEW_PASSWORD);
      await kelpo.click(await kelpo.findByRole('button', 'Bağlantıyı test et'));
      assert.equal(await testAnswer(kelpo), 'Bağlantı kuruldu. Müşteriler klasörü var.');
      await closeToast();
      await kelpo.click(await kelpo.findByRole('button', 'Kaydet ve devam'));
      await heading('Aktif işi seçin');
      await kelpo.click(await kelpo.findByRole('button', `Son aktif işi yeniden aç: ${JOB.orderNumber}`));
      await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
      assert.equal(readJson(resumeFile).job?.id, JOB.id);
      await wait(() => existsSync(path.join(kelpo.home, '.local/share/kelpo-drives/Y')), 'Y: connected to the job again', 60_000);
      assert.equal(writtenThroughY(kelpo, nas, JOB, 'ertesi-gün.txt'), 'yeni şifreyle');
    }),
  );
});

test('a running program whose server restarted with a new password: Settings tests and saves it, the job answers again', async (t) => {
  const JOB = { orderNumber: 'SP-2026-8402', orderYear: 2026, status: 'Processing', customerCode: 'Eski-02' };
  const nas = await SmbServer.start(t);
  const service = await DevService.start();
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, ...JOB }));
  const kelpo = await startKelpo(t, { service });

  await withFailureShots(kelpo, 'stale-share-mount-running', async () => {
    await kelpo.waitUntilShown({ timeout: 30_000 });
    await signIn(kelpo);
    await chooseCompany(kelpo, DEMO_COMPANY);
    await chooseNetworkShare(kelpo, { root: nas.root(), user: SMB_USER, password: SMB_PASSWORD });
    await activateJob(kelpo, JOB.orderNumber);
    await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
    await wait(() => existsSync(path.join(kelpo.home, '.local/share/kelpo-drives/Y')), 'Y: connected', 60_000);
    assert.equal(writtenThroughY(kelpo, nas, JOB, 'ilk-gün.txt'), 'yeni şifreyle');
    const job = (await kelpo.invoke('setup_state')).job;

    // The server restarts with a new password: the job's mount reaches nothing now (an
    // input/output error at first, refused once it has tried the old login again).
    await nas.halt();
    nas.setPassword(NEW_PASSWORD);
    await nas.resume();
    assert.throws(
      () => writtenThroughY(kelpo, nas, JOB, 'reddedilen.txt'),
      (error) => ['EACCES', 'EIO'].includes(error.code),
    );

    await kelpo.click(await kelpo.findByRole('button', /Ayarlar$/, { timeout: 30_000 }));
    const password = await kelpo.waitFor(async () => (await kelpo.driver.findElements({ css: '#net-pass' }))[0], {
      timeout: 20_000,
      message: 'the password field',
    });
    await kelpo.type(password, NEW_PASSWORD);
    await kelpo.click(await kelpo.findByRole('button', 'Bağlantıyı test et'));
    assert.equal(await testAnswer(kelpo), 'Bağlantı kuruldu. Müşteriler klasörü var.');
    await kelpo.click(await kelpo.findByRole('button', 'Ayarları kaydet'));
    const saved = await kelpo.text(await kelpo.findByText(/^Kaydedildi\./, { timeout: 45_000 }));
    assert.ok(!saved.includes('Aktif iş bırakıldı'), saved);

    // The job is still the active one, and its drive reaches the share again.
    const after = await kelpo.invoke('setup_state');
    assert.equal(after.stage, 'ready');
    assert.deepEqual(after.job, job);
    assert.equal(writtenThroughY(kelpo, nas, JOB, 'yeni-şifre.txt'), 'yeni şifreyle');
  });
});
