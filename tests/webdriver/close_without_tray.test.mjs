// Closing the main window on a desktop with and without a tray, in the real program on the
// throw-away desktop with a window manager (the close is the window manager's, as from the title
// bar's button). Without a status notifier watcher the tray icon shows nowhere, and with it its
// menu's "Uygulamadan çık": the close quits as that entry does (the quit dialog while files are
// on their way) and gives no hint about a tray; with the test's watcher the close hides the window
// into the tray as before. The watcher comes and goes while the program runs. And the window's
// place survives a quit from the tray while the window is hidden.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { DEMO_COMPANY, FIRST_CUSTOMER, DevService, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { closeWindow, moveWindow, shownWindow, trayMenu } from './harness/desktop.mjs';
import { Child, alive, poll } from './harness/processes.mjs';

const MAIN = 'Kelpo Desktop';
const QUIT = 'Uygulamadan çık';
const UPLOAD = '/api/desktop/workspace/object';
const JOB = { orderNumber: 'SP-2026-7301', orderYear: 2026, status: 'Processing' };
const run = promisify(execFile);

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });

/** The desktop's tray: the test's status notifier watcher, started now. */
async function startTray(t, kelpo) {
  const watcher = new Child(process.env.KELPO_WD_SNI_WATCHER, [], { log: path.join(kelpo.userFolder, 'watcher.log') });
  t.after(() => watcher.stop());
  await wait(() => watcher.output().includes('ready\n'), 'the status notifier watcher');
  return watcher;
}

/**
 * The watcher gone, and the program told: once the bus has no watcher any more, a call the
 * program answers on its main loop comes after the bus's word that the watcher went.
 */
async function stopTray(watcher, kelpo) {
  await watcher.stop();
  await wait(async () => {
    const { stdout } = await run('gdbus', [
      'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.kde.StatusNotifierWatcher',
    ]);
    return stdout.includes('false');
  }, 'the watcher to leave the bus');
  assert.ok(await trayMenu(kelpo.pid), 'the program answers on the bus');
}

async function signedIn(kelpo) {
  await kelpo.invoke('begin_login', { differentAccount: null });
  await wait(async () => (await kelpo.invoke('auth_status')).authenticated, 'the sign-in');
  // The tray's refresh shows the icon once it sees the user: from then on a close does not end
  // the program as it does while nobody is signed in.
  await wait(async () => (await trayMenu(kelpo.pid))?.status === 'Active', 'the tray icon shown');
}

async function showMain(kelpo) {
  await kelpo.switchToWindow('main');
  await kelpo.invoke('focus_main');
  await kelpo.waitUntilShown({ timeout: 20_000 });
  return wait(() => shownWindow(kelpo.pid, MAIN), 'the main window on the screen');
}

test('without a tray the close quits as the tray would; with one it hides into it', async (t) => {
  const service = await DevService.start({ autoConfirm: true });
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: 'Tepsi-01', ...JOB }));
  const kelpo = await startKelpo(t, { service });
  const pid = kelpo.pid;
  const marker = path.join(kelpo.dataDir, 'tray-hint-shown');

  await withFailureShots(kelpo, 'close-without-tray', async () => {
    await signedIn(kelpo);
    await kelpo.invoke('select_company', { tenantId: DEMO_COMPANY });
    await kelpo.invoke('save_storage_settings', {
      input: { storage: 'tolvu', networkRoot: '', networkUser: '', password: null, driveLetter: 'Y', hotkey: true, openExplorer: false },
    });
    await kelpo.invoke(
      'activate_job',
      { tenantId: DEMO_COMPANY, jobId: JOB.id, orderNumber: JOB.orderNumber, customerName: JOB.customerName, confirmFolder: null, openExplorer: false, resume: false },
      { timeout: 60_000 },
    );
    const folder = (await kelpo.invoke('sync_status')).folder;
    // A file on its way to Tolvu, held there for the questions below.
    const putsBefore = await service.count('PUT', UPLOAD);
    await service.fault({ path: UPLOAD, method: 'PUT', delayMs: 60_000, count: 1 });
    writeFileSync(path.join(folder, 'Teklif.docx'), 'teklif');
    await wait(async () => (await service.count('PUT', UPLOAD)) > putsBefore, 'the upload to begin', 60_000);

    // No tray on this desktop: the close asks as the tray's quit does, and the window stays.
    await closeWindow(await showMain(kelpo));
    await kelpo.findByRole('alertdialog', QUIT, { timeout: 20_000 });
    assert.ok(await shownWindow(pid, MAIN), 'the main window stays');
    assert.equal(existsSync(marker), false, 'no hint about a tray that is not there');
    await kelpo.click(await kelpo.findByRole('button', 'Vazgeç'));
    await kelpo.waitFor(() => kelpo.hasNoRole('alertdialog', QUIT), { message: 'the dialog to close' });
    assert.ok(alive(pid), 'still running after "Vazgeç"');

    // A tray comes: the close hides the window into it, with the hint.
    const tray = await startTray(t, kelpo);
    await wait(() => tray.output().includes(`registered org.kde.StatusNotifierItem-${pid}-`), 'the icon in the tray');
    await closeWindow(await showMain(kelpo));
    await wait(async () => (await shownWindow(pid, MAIN)) === null, 'the main window hidden');
    await wait(() => existsSync(marker), 'the hint given');
    assert.ok(alive(pid), 'still running in the tray');

    // The tray goes again: the close quits, and "Yine de çık" ends the program.
    await stopTray(tray, kelpo);
    await closeWindow(await showMain(kelpo));
    await kelpo.findByRole('alertdialog', QUIT, { timeout: 20_000 });
    // The program may end before the driver has answered the click.
    await kelpo.click(await kelpo.findByRole('button', 'Yine de çık')).catch((error) => {
      if (alive(pid)) throw error;
    });
    await wait(() => !alive(pid), 'the program to end', 60_000);
  });
});

test("the window's place survives a quit from the tray while it is hidden", async (t) => {
  const kelpo = await startKelpo(t, { serviceOptions: { autoConfirm: true } });
  const pid = kelpo.pid;
  const saved = () => JSON.parse(readFileSync(path.join(kelpo.dataDir, 'window.json'), 'utf8'));

  await withFailureShots(kelpo, 'place-after-tray-quit', async () => {
    await startTray(t, kelpo);
    await signedIn(kelpo);
    const main = await showMain(kelpo);
    await moveWindow(main, 310, 170);
    // The close writes the place at once and hides the window into the tray.
    await closeWindow(main);
    await wait(async () => (await shownWindow(pid, MAIN)) === null, 'the main window hidden');
    const place = saved();
    assert.ok(Math.abs(place.x - 310) <= 20 && Math.abs(place.y - 170) <= 40, `the place of the close: ${JSON.stringify(place)}`);
    // Nothing waits, so the tray's quit ends the program at once, the window still hidden.
    await (await trayMenu(pid)).click(QUIT);
    await wait(() => !alive(pid), 'the program to end', 60_000);
    assert.deepEqual(saved(), place);
  });
});
