// A long first upload and an outage as a person sees them in the real program: the sync
// screen's waiting count falls while the files go up, and with the service gone the panel's
// transfer box names the problem instead of saying that files are being checked.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, startKelpo, withFailureShots } from './harness/kelpo.mjs';

const UPLOAD_PATH = '/api/desktop/workspace/object';
const FILES = 2000;
const CHECKING = '☁ Dosyalar kontrol ediliyor…';
const OFFLINE = '☁ Tolvu’a ulaşılamıyor';

test('a long first upload counts down on the sync screen, and an outage is named in the panel', async (t) => {
  const kelpo = await startKelpo(t, { serviceOptions: { autoConfirm: true } });
  await withFailureShots(kelpo, 'sync-progress', () => steps(kelpo));
});

async function steps(kelpo) {
  // Set-up through the program's own commands, as the main window's wizard calls them.
  await kelpo.invoke('begin_login', { differentAccount: null });
  await kelpo.waitFor(async () => (await kelpo.invoke('auth_status')).authenticated || undefined, {
    timeout: 30_000,
    message: 'the sign-in to complete',
  });
  await kelpo.invoke('select_company', { tenantId: DEMO_COMPANY });
  await kelpo.invoke('save_storage_settings', {
    input: { storage: 'tolvu', networkRoot: '', networkUser: '', password: null, driveLetter: 'Y', hotkey: true, openExplorer: true },
  });
  const records = await kelpo.invoke('read_records', { tenantId: DEMO_COMPANY, orderPage: 1 });
  const job = records.orders.find((o) => o.status !== 'Cancelled' && o.status !== 'Completed');
  assert.ok(job, `an open order in the demo records: ${JSON.stringify(records.orders)}`);
  await kelpo.invoke(
    'activate_job',
    {
      tenantId: DEMO_COMPANY,
      jobId: job.id,
      orderNumber: job.orderNumber,
      customerName: job.customerName,
      confirmFolder: null,
      openExplorer: false,
      resume: false,
    },
    { timeout: 60_000 },
  );
  const folder = (await kelpo.invoke('sync_status')).folder;

  // The main window's page followed none of this: loaded again, it shows the management shell.
  await kelpo.driver.navigate().refresh();
  await kelpo.switchToWindow('main');
  await kelpo.click(await kelpo.findByRole('button', /Eşitleme$/, { timeout: 30_000 }));
  await kelpo.findByRole('region', 'Eşitleme durumu', { timeout: 20_000 });

  // Every upload is answered a little late, so the first upload lasts while the screen is read.
  await kelpo.service.fault({ path: UPLOAD_PATH, method: 'PUT', delayMs: 20, count: FILES });
  for (let i = 0; i < FILES; i++) {
    const part = path.join(folder, `Çizimler ${i % 10}`);
    mkdirSync(part, { recursive: true });
    writeFileSync(path.join(part, `parça ${String(i).padStart(4, '0')}.txt`), `parça ${i}`);
  }

  // What the screen shows, read as the page shows it: the tiles and the counts' line.
  const screen = () =>
    kelpo.driver.executeScript(`
      const tiles = Object.fromEntries([...document.querySelectorAll('.tile')].map((t) => [t.querySelector('span').textContent, Number(t.querySelector('strong').textContent)]));
      const line = [...document.querySelectorAll('main p.muted')].map((p) => p.textContent).find((t) => t.startsWith('Yerel: ')) ?? '';
      const matched = /Eşleşen: (\\d+)/.exec(line);
      return { pending: tiles['Bekleyen'], matched: matched ? Number(matched[1]) : null };`);
  const seen = [];
  await kelpo.waitFor(
    async () => {
      const shown = await screen();
      const last = seen.at(-1);
      if (!last || last.pending !== shown.pending || last.matched !== shown.matched) seen.push(shown);
      if (shown.pending !== 0 || shown.matched !== FILES) return undefined;
      const status = (await kelpo.invoke('sync_status')).status;
      return status.pending.length === 0 && status.matched === FILES && status.remoteCount === FILES;
    },
    { timeout: 420_000, interval: 200, message: `the ${FILES} files uploaded: ${JSON.stringify(seen.slice(-5))}` },
  );
  // The waiting count fell and the files in step rose while the upload went on, not only at its end.
  let falls = 0;
  let rises = 0;
  for (let i = 1; i < seen.length; i++) {
    if (seen[i].pending > 0 && seen[i].pending < seen[i - 1].pending) falls += 1;
    if (seen[i].pending > 0 && seen[i].matched > seen[i - 1].matched) rises += 1;
  }
  assert.ok(falls >= 3, `"Bekleyen" fell ${falls} times before the end: ${JSON.stringify(seen)}`);
  assert.ok(rises >= 3, `"Eşleşen" rose ${rises} times before the end: ${JSON.stringify(seen)}`);
  await kelpo.screenshot('sync-progress-uploaded');

  // The panel, opened the way a user opens it, with the job in step.
  kelpo.startAgain();
  await kelpo.switchToWindow('panel');
  await kelpo.waitFor(async () => (await kelpo.driver.executeScript('return document.visibilityState;')) === 'visible' || undefined, {
    timeout: 20_000,
    message: 'the panel to be shown',
  });
  await kelpo.findByText('☁ Güncel', { timeout: 30_000 });

  // The service goes away; a file saved now wakes a pass, which fails.
  await kelpo.service.child.stop();
  writeFileSync(path.join(folder, 'sonradan.txt'), 'kaydedildi');
  await kelpo.findByText(OFFLINE, { timeout: 30_000 });
  const after = await kelpo.invoke('sync_status');
  assert.equal(after.status.phase, 'offline');
  assert.ok(after.status.requestedScan > after.status.completedScan, JSON.stringify(after.status));
  await kelpo.screenshot('sync-progress-offline');
  // The failed pass leaves its scan open; the box keeps naming the problem poll after poll.
  const shown = [];
  await kelpo.waitFor(
    async () => {
      shown.push(await kelpo.driver.executeScript(`return document.querySelector('.sync-state')?.textContent ?? '';`));
      return shown.length >= 12 || undefined;
    },
    { timeout: 60_000, interval: 250, message: 'the transfer box read a dozen times' },
  );
  assert.deepEqual(
    shown.filter((text) => text !== OFFLINE),
    [],
    `the box after the failed pass, never "${CHECKING}": ${JSON.stringify(shown)}`,
  );
}
