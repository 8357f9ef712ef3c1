// A network job the share refuses the morning after: the program started again while the office's
// file server is away, then once the administrator has given the user a new password. The job
// step says why the job did not open, once (no toast says it again over the step's buttons), "Geri"
// leads to the settings, where the new password is typed, tested (its answer in view at
// 900 × 600) and saved, and the job opens again, at the jobs section even after a sign-out from
// the tray was declined meanwhile. The share is a private smbd of the test's own
// (harness/smb-server.mjs), reached through GVfs.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, DevService, FIRST_CUSTOMER, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { programDialog, trayMenu } from './harness/desktop.mjs';
import { activateJob, chooseCompany, chooseNetworkShare, signIn } from './harness/wizard.mjs';
import { alive, poll } from './harness/processes.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';

const JOB = { orderNumber: 'SP-2026-8201', orderYear: 2026, status: 'Processing' };
const NEW_PASSWORD = 'yeni-şifre-43';
const REFUSED = "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.";

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));

/** Whether a click at the centre of the button named `name` lands on it, nothing lying over it. */
async function clickable(kelpo, name) {
  return kelpo.driver.executeScript(
    `const box = arguments[0].getBoundingClientRect();
     const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
     return found !== null && arguments[0].contains(found);`,
    await kelpo.findByRole('button', name),
  );
}

/** The main window's page at `width` × `height`. */
async function sizeWindow(kelpo, width, height) {
  await kelpo.driver.manage().window().setRect({ width, height });
  await kelpo.waitFor(async () => (await kelpo.driver.executeScript('return innerWidth + "x" + innerHeight;')) === `${width}x${height}`, {
    message: `the window at ${width} × ${height}`,
  });
}

/** The element's box against the visible box of the step it scrolls in, above the step's faded edge. */
function inStepView(kelpo, element) {
  return kelpo.driver.executeScript(
    `const line = arguments[0].getBoundingClientRect();
     const area = document.querySelector('.wizard-body');
     const box = area.getBoundingClientRect();
     const fade = area.hasAttribute('data-more-below') ? 24 : 0;
     return { line: [line.top, line.bottom], step: [box.top, box.bottom - fade],
              inside: line.top >= box.top && line.bottom <= box.bottom - fade };`,
    element,
  );
}

test('after the share refused the job: its reason in the job step, the settings one "Geri" away', async (t) => {
  const nas = await SmbServer.start(t);
  const service = await DevService.start();
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: 'Çınar-02', ...JOB }));
  const UNREACHABLE = `Ağ klasörüne ulaşılamıyor (\\\\${nas.address}). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.`;

  // The first day: the job opened on the share.
  const first = await startKelpo(t, { service, keepUserFolder: true });
  const userFolder = first.userFolder;
  t.after(() => rmSync(userFolder, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 }));
  const resumeFile = path.join(first.dataDir, 'resume.json');
  const driveY = path.join(first.home, '.local/share/kelpo-drives/Y');
  await withFailureShots(first, 'share-failure-first-day', async () => {
    await first.waitUntilShown({ timeout: 30_000 });
    await signIn(first);
    await chooseCompany(first, DEMO_COMPANY);
    await chooseNetworkShare(first, { root: nas.root(), user: SMB_USER, password: SMB_PASSWORD });
    await activateJob(first, JOB.orderNumber);
    await wait(() => existsSync(resumeFile) && readJson(resumeFile).job?.id === JOB.id, 'the job remembered', 60_000);
    await first.findByText(new RegExp(JOB.orderNumber), { timeout: 30_000 });
    const pid = first.pid;
    first.invoke('quit_app', { wait: false }).catch(() => {}); // the program ends before it answers
    await wait(() => !alive(pid), 'the program to end', 60_000);
  });
  await first.stop();

  // The next start, with the server away: it refuses at once. With the accessibility bridge: the
  // tray's sign-out asks its question in a dialog of the program's own.
  await nas.halt();
  const kelpo = await startKelpo(t, { service, userFolder, env: { NO_AT_BRIDGE: null } });
  await withFailureShots(kelpo, 'share-failure', async () => {
    const heading = (name) => kelpo.findByRole('heading', name, { timeout: 60_000 });
    const stepAlert = async (text) =>
      kelpo.waitFor(
        async () => {
          for (const alert of await kelpo.driver.findElements({ css: '.wizard-body [role="alert"]' }))
            if ((await kelpo.text(alert)) === text) return alert;
          return null;
        },
        { timeout: 60_000, message: `the job step to say "${text}"` },
      );
    const steps = async () => kelpo.text(await kelpo.findByRole('list', 'Kurulum adımları'));

    const toasts = async () => (await kelpo.driver.findElements({ css: '.toast' })).length;

    await kelpo.waitUntilShown({ timeout: 60_000 });
    await sizeWindow(kelpo, 1100, 720);
    await heading('Aktif işi seçin');
    await stepAlert(UNREACHABLE);
    assert.match(await steps(), /Ayarlar/, 'the storage step is in the row');
    // Told once, in the step: no toast repeats it over the footer's buttons.
    await kelpo.click(await kelpo.findByRole('button', new RegExp(`^${JOB.orderNumber}\\b`)));
    for (const name of ['Geri', 'Aktif işi yap']) assert.ok(await clickable(kelpo, name), `"${name}" is clear at 1100 × 720`);
    assert.equal(await toasts(), 0, 'no toast');

    // "Çıkış yap" in the tray, declined: nothing changes.
    await (await trayMenu(kelpo.pid)).click('Çıkış yap');
    const question = await kelpo.waitFor(() => programDialog(kelpo.pid), { timeout: 20_000, message: 'the sign-out question' });
    assert.match(question.message, /^Çıkışta kayıtlı oturum silinir/);
    await question.press('İptal');
    await kelpo.waitFor(async () => (await programDialog(kelpo.pid)) === null, { timeout: 20_000, message: 'the question to close' });
    await heading('Aktif işi seçin');

    await sizeWindow(kelpo, 900, 600);

    // The server is back, but the administrator gave the user a new password.
    await nas.resume();
    nas.setPassword(NEW_PASSWORD);
    await kelpo.click(await kelpo.findByRole('button', `Son aktif işi yeniden aç: ${JOB.orderNumber}`));
    await stepAlert(REFUSED);

    // One click on "Geri": the settings, where the new password is typed and tested.
    await kelpo.click(await kelpo.findByRole('button', 'Geri'));
    await heading('İş dosyaları nerede tutulsun?');
    // The form's fields come with the settings it reads.
    const password = await kelpo.waitFor(async () => (await kelpo.driver.findElements({ css: '#net-pass' }))[0], {
      timeout: 20_000,
      message: 'the password field',
    });
    await kelpo.type(password, NEW_PASSWORD);
    await kelpo.click(await kelpo.findByRole('button', 'Bağlantıyı test et'));
    const answer = await kelpo.findByText(/^Bağlantı kuruldu\./, { timeout: 45_000 });
    const where = await inStepView(kelpo, answer);
    assert.ok(where.inside, `the test's answer in view: ${JSON.stringify(where)}`);

    // The refusal is told in the job step alone: no toast lies over the footer at this size.
    for (const name of ['Geri', 'Kaydet ve devam']) assert.ok(await clickable(kelpo, name), `"${name}" is clear at 900 × 600`);
    assert.equal(await toasts(), 0, 'no toast');
    await kelpo.click(await kelpo.findByRole('button', 'Kaydet ve devam'));
    await heading('Aktif işi seçin');
    await kelpo.waitFor(async () => (await kelpo.driver.findElements({ css: '.wizard-body [role="alert"]' })).length === 0, {
      timeout: 20_000,
      message: 'the refusal to be gone once the settings were saved',
    });
    await kelpo.click(await kelpo.findByRole('button', `Son aktif işi yeniden aç: ${JOB.orderNumber}`));
    await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
    // The declined sign-out left the shell's start as it was: the jobs, not the account.
    await kelpo.findByRole('heading', 'İşler', { timeout: 20_000 });
    assert.equal(await kelpo.hasNoRole('heading', 'Hesap'), true, 'the account section is not shown');
    await wait(() => existsSync(driveY), 'Y: connected to the job again', 60_000);
    assert.equal(readJson(resumeFile).job?.id, JOB.id);
  });
});
