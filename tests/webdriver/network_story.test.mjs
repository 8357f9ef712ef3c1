// The short day of an office that keeps its job files on a network share: sign-in, the company,
// the share as the storage with its user and password, a job opened on the share, and a file
// saved through the drive letter that lands in the share's folder and is not uploaded anywhere.
// The share is on a real SMB server (a private smbd of the test's own, harness/smb-server.mjs),
// which the program reaches through GVfs in the throw-away desktop's session. Checked from
// outside: the server's folder, the drive table, GVfs's FUSE folder, the keyring, the settings
// file and the dev service's request log; at the end, that the password is nowhere but in the
// keyring: not in a file below HOME or on the share, nor in the command line or environment of
// the program or of any process it started; and that quitting the program ends its mount.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, FIRST_CUSTOMER, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { keyringItems } from './harness/desktop.mjs';
import { activateJob, chooseCompany, chooseNetworkShare, signIn } from './harness/wizard.mjs';
import { alive, poll } from './harness/processes.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';

const SHARE_USER = SMB_USER;
const SHARE_PASSWORD = SMB_PASSWORD;
const CUSTOMER_CODE = 'Çınar-01';
const JOB = { orderNumber: 'SP-2026-8101', orderYear: 2026, status: 'Processing' };

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));
const readOrEmpty = (file) => {
  try {
    return readFileSync(file);
  } catch {
    return Buffer.alloc(0); // gone meanwhile, or not ours to read
  }
};

/** Every plain file below `dir`; links are not followed (a drive letter is one). */
function filesBelow(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesBelow(full));
    else if (entry.isFile()) out.push(full);
  }
  return out;
}

/** The process `pid` and every live process below it. */
function processTree(pid) {
  const pids = [pid];
  for (let i = 0; i < pids.length; i++) {
    const tasks = `/proc/${pids[i]}/task`;
    if (!existsSync(tasks)) continue;
    for (const task of readdirSync(tasks)) {
      const children = readOrEmpty(path.join(tasks, task, 'children')).toString().trim();
      if (children) pids.push(...children.split(/\s+/).map(Number));
    }
  }
  return pids;
}

test('a job on the network share, reached through the drive letter', async (t) => {
  // The office's file server, \\127.0.0.N\isler, and the folder it keeps the share in.
  const nas = await SmbServer.start(t);
  const SERVER = nas.address;
  const ROOT = nas.root();
  const share = nas.folder();
  // What the program gives the processes it starts through the desktop's opener.
  const children = mkdtempSync(path.join(tmpdir(), 'kelpo-children.'));
  t.after(() => rmSync(children, { recursive: true, force: true }));
  const childEnv = path.join(children, 'opener.txt');
  const kelpo = await startKelpo(t, { env: { KELPO_WD_CHILD_ENV: childEnv } });
  Object.assign(JOB, await kelpo.service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: CUSTOMER_CODE, ...JOB }));
  const drivesDir = path.join(kelpo.home, '.local/share/kelpo-drives');
  const driveY = path.join(drivesDir, 'Y');
  // The share's mount in GVfs's FUSE folder of this desktop.
  const mount = path.join(process.env.XDG_RUNTIME_DIR, 'gvfs', `smb-share:server=${SERVER},share=isler`);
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

    // The job opens on the share, and Y: is connected to its folder there: a link into the
    // share's mount.
    await kelpo.service.clearRequests();
    await activateJob(kelpo, JOB.orderNumber);
    await wait(() => existsSync(path.join(jobFolder, '01 - Gelen Dosyalar')), 'the job folder on the share', 60_000);
    await wait(() => existsSync(driveY), 'Y: to be connected');
    assert.equal(readlinkSync(driveY), path.join(mount, 'Müşteriler', CUSTOMER_CODE, String(JOB.orderYear), JOB.orderNumber));
    assert.equal(readJson(path.join(drivesDir, 'drives.json')).Y?.remote, jobRemote);
    await wait(() => readJson(path.join(kelpo.dataDir, 'resume.json')).job?.id === JOB.id, 'the resume record to name the job');

    // A file saved on Y: is on the server at once; nothing goes to Tolvu.
    writeFileSync(path.join(driveY, 'Teklif.pdf'), 'ağdaki teklif');
    assert.equal(readFileSync(path.join(jobFolder, 'Teklif.pdf'), 'utf8'), 'ağdaki teklif');
    await kelpo.switchToWindow('main');
    await kelpo.findByText(new RegExp(`${JOB.orderNumber}`), { timeout: 30_000 });
    // The job card names the job's folder as the share was typed, never by GVfs's local folder.
    const card = await kelpo.findByRole('region', 'Aktif iş', { timeout: 30_000 });
    await kelpo.findByText(jobRemote, { timeout: 30_000 });
    const cardText = await kelpo.text(card);
    assert.ok(cardText.includes(jobRemote), cardText);
    assert.ok(!cardText.includes('gvfs') && !cardText.includes(mount), cardText);
    const uploads = (await kelpo.service.requests()).filter((r) => r.path.startsWith('/api/desktop/workspace/'));
    assert.deepEqual(uploads, [], 'no request to the Tolvu store in network mode');
    assert.ok(!existsSync(path.join(kelpo.dataDir, 'cache', DEMO_COMPANY)), 'no local cache for the job');

    // The password is in the keyring only.
    const places = [];
    for (const file of [...filesBelow(kelpo.home), ...filesBelow(share)]) places.push([file, readOrEmpty(file)]);
    assert.ok(places.some(([file]) => file.endsWith('diagnostics.log')), 'the diagnostics log is looked at');
    const tree = processTree(kelpo.pid);
    assert.ok(tree.length > 1, `the program's web processes are looked at (${tree})`);
    for (const pid of tree)
      for (const name of ['cmdline', 'environ']) places.push([`/proc/${pid}/${name}`, readOrEmpty(`/proc/${pid}/${name}`)]);
    const opened = readOrEmpty(childEnv);
    assert.ok(opened.includes(Buffer.from('KELPO_WD_OPENED=')), 'the environment the opener was given is looked at');
    places.push(['the processes the opener stood in for', opened]);
    const secret = Buffer.from(SHARE_PASSWORD, 'utf8');
    const found = places.filter(([, bytes]) => bytes.includes(secret)).map(([where]) => where);
    assert.deepEqual(found, [], 'the share password outside the keyring');

    // Quitting gives the letter back and ends the program's own mount of the share; the files
    // stay on the server.
    const pid = kelpo.pid;
    kelpo.invoke('quit_app', { wait: false }).catch(() => {}); // the program ends before it answers
    await wait(() => !alive(pid), 'the program to end', 60_000);
    assert.ok(!existsSync(driveY), 'Y: given back');
    assert.deepEqual(readdirSync(path.dirname(mount)).filter((name) => name.includes(`server=${SERVER}`)), [],
      "no mount of the program's left");
    assert.equal(readFileSync(path.join(jobFolder, 'Teklif.pdf'), 'utf8'), 'ağdaki teklif');
  });
});
