// The README's pictures, taken from the real program through its own windows: the wizard's
// sign-in code, the management window's jobs list, the sync screen, and the panel with a file on
// its way to Tolvu. Each is written small (half size, 256 colours) as docs/<name>.png by
// scripts/readme-pictures, which sets KELPO_PICTURES_DIR; under ctest they go to the build
// folder's artifacts, so CI shows that the pictures can still be taken.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { DEMO_COMPANY, FIRST_CUSTOMER, artifactsDir, startKelpo } from './harness/kelpo.mjs';
import { pressKeys } from './harness/desktop.mjs';
import { activateJob, chooseCompany, chooseLocalCache, signIn } from './harness/wizard.mjs';

const run = promisify(execFile);
const UPLOAD = '/api/desktop/workspace/object';

/** The current window's page as a small PNG named `name` in the pictures folder. */
async function picture(kelpo, name) {
  const dir = process.env.KELPO_PICTURES_DIR || artifactsDir();
  mkdirSync(dir, { recursive: true });
  const full = await kelpo.screenshot(`${name}-full`);
  const small = path.join(dir, `${name}.png`);
  // Made under another name and then renamed, so that a picture is never seen half written.
  const making = `${small}.${process.pid}.png`;
  await run('convert', [full, '-resize', '50%', '-strip', '-colors', '256', `PNG8:${making}`], { timeout: 30_000 });
  renameSync(making, small);
  const png = readFileSync(small);
  assert.equal(png.subarray(1, 4).toString(), 'PNG', `${small} is no PNG`);
  return small;
}

test('the README pictures come from the real program', async (t) => {
  const kelpo = await startKelpo(t);
  const order = await kelpo.service.addOrder(DEMO_COMPANY, {
    customerId: FIRST_CUSTOMER,
    customerCode: 'Çınar-01',
    orderNumber: 'SP-2026-7001',
    orderYear: 2026,
    status: 'Processing',
  });
  await kelpo.waitUntilShown({ timeout: 30_000 });

  await signIn(kelpo, { beforeConfirm: () => picture(kelpo, 'sign-in-code') });
  await chooseCompany(kelpo);
  await chooseLocalCache(kelpo);
  await activateJob(kelpo, order.orderNumber);

  // The management window opens on the jobs list once the job is active.
  await kelpo.findByText(order.orderNumber, { timeout: 60_000 });
  await kelpo.findByRole('button', /İşler$/);
  await picture(kelpo, 'jobs');

  const folder = (await kelpo.invoke('sync_status')).folder;
  writeFileSync(path.join(folder, 'Teklif.pdf'), 'teklif');
  await kelpo.click(await kelpo.findByRole('button', /Eşitleme$/));
  await kelpo.findByText(/^Güncel$/, { timeout: 60_000 });
  await picture(kelpo, 'sync');

  // A slow upload keeps the panel's transfer box on screen.
  await kelpo.service.fault({ path: UPLOAD, method: 'PUT', delayMs: 20_000, count: 1 });
  writeFileSync(path.join(folder, 'Sunum.pptx'), Buffer.alloc(512 * 1024, 5));
  await pressKeys('ctrl+alt+y');
  await kelpo.switchToWindow('panel');
  await kelpo.waitUntilShown({ timeout: 20_000 });
  await kelpo.findByText('Sunum.pptx', { timeout: 30_000 });
  await picture(kelpo, 'panel');
});
