// The short day of an office that keeps its job files on a network share: sign-in, the company,
// the share as the storage with its user and password, a job opened on the share, and a file
// saved through the drive letter that lands in the share's folder and is not uploaded anywhere.
// Checked from outside: the share's folder, the drive table, the keyring, the settings file and
// the dev service's request log.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, FIRST_CUSTOMER, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { keyringItems } from './harness/desktop.mjs';
import { activateJob, chooseCompany, chooseNetworkShare, signIn } from './harness/wizard.mjs';
import { poll } from './harness/processes.mjs';

const SERVER = 'nas';
const ROOT = `\\\\${SERVER}\\isler`;
const SHARE_USER = 'ofis';
const SHARE_PASSWORD = 'paylaşım-şifresi-42';
const CUSTOMER_CODE = 'Çınar-01';
const JOB = { orderNumber: 'SP-2026-8101', orderYear: 2026, status: 'Processing' };

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));

test('a job on the network share, reached through the drive letter', async (t) => {
  // The office's file server: a folder that this desktop's share table knows as \\nas\isler.
  const share = mkdtempSync(path.join(tmpdir(), 'kelpo-share.'));
  t.after(() => rmSync(share, { recursive: true, force: true }));
  const kelpo = await startKelpo(t);
  Object.assign(JOB, await kelpo.service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: CUSTOMER_CODE, ...JOB }));
  const drivesDir = path.join(kelpo.home, '.local/share/kelpo-drives');
  mkdirSync(drivesDir, { recursive: true });
  writeFileSync(path.join(drivesDir, 'shares.json'), JSON.stringify({ [ROOT]: share }));
  const driveY = path.join(drivesDir, 'Y');
  const jobFolder = path.join(share, 'Müşteriler', CUSTOMER_CODE, String(JOB.orderYear), JOB.orderNumber);
  const jobRemote = `${ROOT}\\Müşteriler\\${CUSTOMER_CODE}\\${JOB.orderYear}\\${JOB.orderNumber}`;

  await withFailureShots(kelpo, 'network-story', async () => {
    await kelpo.waitUntilShown({ timeout: 30_000 });
    await signIn(kelpo);
    await chooseCompany(kelpo, DEMO_COMPANY);

    // The share as the storage: the connection test makes its customers folder.
    const answer = await chooseNetworkShare(kelpo, { root: ROOT, user: SHARE_USER, password: SHARE_PASSWORD });
    assert.equal(answer, 'Bağlantı kuruldu. Müşteriler klasörü oluşturuldu.');
    assert.ok(existsSync(path.join(share, 'Müşteriler')), 'the customers folder on the share');
    const settingsFile = path.join(kelpo.dataDir, 'settings.json');
    const settings = readJson(settingsFile);
    assert.equal(settings.storage, 'network');
    assert.equal(settings.networkRoot, ROOT);
    assert.equal(settings.networkUser, SHARE_USER);
    assert.ok(!readFileSync(settingsFile, 'utf8').includes(SHARE_PASSWORD), 'the password is not in the settings file');
    assert.equal((await keyringItems(SERVER)).length, 1, "the share's password is in the keyring");

    // The job opens on the share, and Y: is connected to its folder there.
    await kelpo.service.clearRequests();
    await activateJob(kelpo, JOB.orderNumber);
    await wait(() => existsSync(path.join(jobFolder, '01 - Gelen Dosyalar')), 'the job folder on the share', 60_000);
    await wait(() => existsSync(driveY) && realpathSync(driveY) === realpathSync(jobFolder), 'Y: on the job folder');
    assert.equal(readJson(path.join(drivesDir, 'drives.json')).Y?.remote, jobRemote);
    await wait(() => readJson(path.join(kelpo.dataDir, 'resume.json')).job?.id === JOB.id, 'the resume record to name the job');

    // A file saved on Y: is on the share at once; nothing goes to Tolvu.
    writeFileSync(path.join(driveY, 'Teklif.pdf'), 'ağdaki teklif');
    assert.equal(readFileSync(path.join(jobFolder, 'Teklif.pdf'), 'utf8'), 'ağdaki teklif');
    await kelpo.switchToWindow('main');
    await kelpo.findByText(new RegExp(`${JOB.orderNumber}`), { timeout: 30_000 });
    const uploads = (await kelpo.service.requests()).filter((r) => r.path.startsWith('/api/desktop/workspace/'));
    assert.deepEqual(uploads, [], 'no request to the Tolvu store in network mode');
    assert.ok(!existsSync(path.join(kelpo.dataDir, 'cache', DEMO_COMPANY)), 'no local cache for the job');
  });
});
