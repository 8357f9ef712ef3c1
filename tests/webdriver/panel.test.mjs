// The panel in the real program: an active local-cache job, a file being uploaded, the pause
// button, and a job switch, with the panel opened the way a user opens it.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, startKelpo, withFailureShots } from './harness/kelpo.mjs';

const UPLOAD_PATH = '/api/desktop/workspace/object';
const DRIVE_OK = 'Y: BAĞLI – AKTİF İŞLE EŞLEŞİYOR';

test('the panel shows the active job, its upload, pauses it and switches the job', async (t) => {
  const kelpo = await startKelpo(t, { serviceOptions: { autoConfirm: true } });
  await withFailureShots(kelpo, 'panel', () => panel_steps(kelpo));
});

async function panel_steps(kelpo) {
  // Set-up through the program's own commands, as the main window's wizard calls them.
  await kelpo.invoke('begin_login', { differentAccount: null });
  await kelpo.waitFor(async () => (await kelpo.invoke('auth_status')).authenticated || undefined, {
    timeout: 30_000,
    message: 'the sign-in to complete',
  });
  await kelpo.invoke('select_company', { tenantId: DEMO_COMPANY });
  await kelpo.invoke('save_storage_settings', {
    input: {
      storage: 'tolvu',
      networkRoot: '',
      networkUser: '',
      password: null,
      driveLetter: 'Y',
      hotkey: true,
      openExplorer: true,
    },
  });

  const records = await kelpo.invoke('read_records', { tenantId: DEMO_COMPANY, orderPage: 1 });
  const open = records.orders.filter((o) => o.status !== 'Cancelled' && o.status !== 'Completed');
  assert.ok(open.length >= 2, `two open orders in the demo records: ${JSON.stringify(records.orders)}`);
  const [first, second] = open;
  await kelpo.invoke(
    'activate_job',
    {
      tenantId: DEMO_COMPANY,
      jobId: first.id,
      orderNumber: first.orderNumber,
      customerName: first.customerName,
      confirmFolder: null,
      openExplorer: false,
      resume: false,
    },
    { timeout: 60_000 },
  );
  const view = await kelpo.invoke('sync_status');
  assert.equal(view.jobId, first.id);

  // The main window's page followed none of this: its start-up check ran while nobody was
  // signed in, and it drops a "select-job" for which it knows no company. Loaded again, it
  // starts as it does for a user whose set-up is done, and shows the management shell.
  await kelpo.driver.navigate().refresh();
  await kelpo.switchToWindow('main');
  await kelpo.findByRole('navigation', 'Bölümler', { timeout: 30_000 });

  kelpo.startAgain();
  await kelpo.switchToWindow('panel');
  await kelpo.waitFor(
    async () => (await kelpo.driver.executeScript('return document.visibilityState;')) === 'visible' || undefined,
    { timeout: 20_000, message: 'the panel to be shown' },
  );

  await kelpo.findByText(first.orderNumber);
  await kelpo.findByText(first.customerName);
  // The drive stand-in maps the default letter onto the job's folder.
  const drive = await kelpo.findByText(DRIVE_OK);
  assert.equal(await drive.getAttribute('class'), 'drive ok');
  // Uploads answer slowly, so the file stays "being uploaded" while the panel is looked at. It is
  // written only once the panel is up: on a loaded machine the steps before took longer than
  // the slow answer.
  await kelpo.service.fault({ path: UPLOAD_PATH, method: 'PUT', delayMs: 20_000, count: 1 });
  writeFileSync(path.join(view.folder, 'teklif.pdf'), Buffer.alloc(256 * 1024, 7));
  await kelpo.findByText(/^☁ Yükleniyor$/, { timeout: 60_000 });
  await kelpo.findByText('teklif.pdf');
  await kelpo.screenshot('panel-uploading');

  // The box opens on a click of its summary; the pause button stops new uploads.
  await kelpo.click(await kelpo.driver.findElement({ css: 'details.sync-mini > summary' }));
  await kelpo.click(await kelpo.findByRole('button', 'Yüklemeyi duraklat'));
  await kelpo.waitFor(async () => (await kelpo.invoke('sync_status')).paused || undefined, {
    message: 'sync_status to report the job paused',
  });
  await kelpo.findByRole('button', 'Devam et');
  await kelpo.screenshot('panel-paused');
  // The pause stops new uploads only: the one under way completes. Its end takes the box's list
  // of files waiting, and so moves the tiles below the box up; they are clicked once the box
  // shows the queue empty, not while its end may land between a click's aim and its press.
  await kelpo.waitFor(async () => (await kelpo.invoke('sync_status')).status.pending.length === 0 || undefined, {
    timeout: 60_000,
    message: 'the upload under way to complete while paused',
  });
  await kelpo.findByText(/^0 bekleyen · 0 hata$/);

  // The job switch: the panel hands the picked job to the main window, which activates it.
  await kelpo.click(await kelpo.findByRole('button', 'İş Değiştir'));
  await kelpo.click(await kelpo.findByText(second.orderNumber));
  await kelpo.waitFor(async () => (await kelpo.invoke('sync_status'))?.jobId === second.id || undefined, {
    timeout: 60_000,
    message: `the job ${second.orderNumber} to become active`,
  });
  // The panel hears of the activation and shows the new job, its drive mapped onto it anew.
  await kelpo.findByText(second.orderNumber, { timeout: 20_000 });
  await kelpo.findByText(second.customerName);
  await kelpo.findByText(DRIVE_OK);
  assert.equal(await kelpo.hasNoRole('alert'), true, `no failure line: ${await kelpo.text()}`);
  await kelpo.screenshot('panel-switched');
}
