// An order whose folder on the network share lies under another customer's folder: opening it asks
// whether that folder belongs to the job, and the user says no. That is no failure of the share:
// the job step does not show the question's text as the share's problem nor offer the storage
// step, which cannot mend it; the answer comes as the error toast, which stands below the wizard
// and never covers its buttons, at 1100 × 720 and at 900 × 600. The share is a private smbd of
// the test's own (harness/smb-server.mjs), reached through GVfs.

import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, DevService, FIRST_CUSTOMER, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { chooseCompany, chooseNetworkShare, pickJob, signIn } from './harness/wizard.mjs';
import { alive, poll } from './harness/processes.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';

const JOB = { orderNumber: 'SP-2026-8401', orderYear: 2026, status: 'Processing' };
const REFUSED = 'Klasör onaylanmadı; iş açılmadı.';

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });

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

test('a folder under another customer, refused: no share problem, and the toast clear of the footer', async (t) => {
  const nas = await SmbServer.start(t);
  const service = await DevService.start();
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: 'Çınar-04', ...JOB }));
  // The order's folder, made earlier by someone under another customer's folder.
  const elsewhere = path.join(nas.folder(), 'Müşteriler', 'Başka-04', '2026', JOB.orderNumber);
  mkdirSync(elsewhere, { recursive: true });

  // The first day: signed in, the company and the share chosen; no job opened yet.
  const first = await startKelpo(t, { service, keepUserFolder: true });
  const userFolder = first.userFolder;
  t.after(() => rmSync(userFolder, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 }));
  await withFailureShots(first, 'folder-question-first-day', async () => {
    await first.waitUntilShown({ timeout: 30_000 });
    await signIn(first);
    await chooseCompany(first, DEMO_COMPANY);
    await chooseNetworkShare(first, { root: nas.root(), user: SMB_USER, password: SMB_PASSWORD });
    const pid = first.pid;
    first.invoke('quit_app', { wait: false }).catch(() => {}); // the program ends before it answers
    await wait(() => !alive(pid), 'the program to end', 60_000);
  });
  await first.stop();

  // The next start: the wizard at the job step, which never needed the storage step. With the
  // accessibility bridge: the folder question is a dialog of the program's own.
  const kelpo = await startKelpo(t, { service, userFolder, env: { NO_AT_BRIDGE: null } });
  await withFailureShots(kelpo, 'folder-question', async () => {
    const steps = async () => kelpo.text(await kelpo.findByRole('list', 'Kurulum adımları'));
    await kelpo.waitUntilShown({ timeout: 60_000 });
    await sizeWindow(kelpo, 1100, 720);
    await kelpo.findByRole('heading', 'Aktif işi seçin', { timeout: 60_000 });
    assert.doesNotMatch(await steps(), /Ayarlar/, 'no storage step in the row');

    await pickJob(kelpo, JOB.orderNumber);
    await kelpo.clickAsking(
      await kelpo.findByRole('button', 'Aktif işi yap'),
      async (question) => {
        assert.match(question.message, /^Bu klasör bu işe ait mi\?/);
        assert.ok(question.message.includes(`/Müşteriler/Başka-04/2026/${JOB.orderNumber}`), question.message);
        await question.press('İptal');
      },
      { timeout: 60_000 },
    );
    await kelpo.waitFor(
      async () => {
        for (const toast of await kelpo.driver.findElements({ css: '.toast[role="alert"]' }))
          if ((await kelpo.text(toast)) === `${REFUSED} Kapat`) return true;
        return false;
      },
      { timeout: 30_000, message: 'the refusal in the toast' },
    );
    // Once the refusal is shown the step has its new set-up state: nothing of the share in it.
    assert.equal((await kelpo.invoke('setup_state')).shareProblem, null, 'the native side keeps no share problem');
    await kelpo.findByRole('button', 'Aktif işi yap');
    assert.equal((await kelpo.driver.findElements({ css: '.wizard-body [role="alert"]' })).length, 0, 'no alert in the step');
    assert.doesNotMatch(await steps(), /Ayarlar/, 'still no storage step in the row');

    for (const [width, height] of [
      [1100, 720],
      [900, 600],
    ]) {
      await sizeWindow(kelpo, width, height);
      for (const name of ['Geri', 'Aktif işi yap'])
        assert.ok(await clickable(kelpo, name), `"${name}" is clear of the toast at ${width} × ${height}`);
    }
    await kelpo.screenshot('refused-at-900x600');
  });
});
