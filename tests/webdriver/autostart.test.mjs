// The autostart box as a person uses it, and what the desktop makes of it at the next session:
// the box cleared and ticked in the settings, the program ended, then a new session started the
// way a desktop starts one (every entry of the user's autostart folder read as a session manager
// reads it, and its command run, while a tray host's status notifier watcher runs). The program
// must come up in the tray, signed in on the remembered job, without a window; a left click on
// the tray icon opens the panel.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { DEMO_COMPANY, DevService, FIRST_CUSTOMER, startKelpo } from './harness/kelpo.mjs';
import { trayMenu } from './harness/desktop.mjs';
import { Child, endPid, poll } from './harness/processes.mjs';
import { startSession } from './harness/session.mjs';
import { activateJob, chooseCompany, chooseLocalCache, signIn } from './harness/wizard.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);
const JOB = { orderNumber: 'SP-2026-7101', orderYear: 2026, status: 'Processing' };
const BOX = /^Oturum açılışında başlat \(tepside, panel açılmadan\)$/;

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });

/** The titles of the windows of the process `pid` that are shown on the display. */
async function shownWindows(pid) {
  let ids;
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { timeout: 10_000 });
    ids = stdout.split('\n').filter(Boolean);
  } catch (error) {
    if (error.code === 1) return []; // xdotool found none
    throw error;
  }
  const titles = [];
  for (const id of ids) titles.push((await run('xdotool', ['getwindowname', id], { timeout: 10_000 })).stdout.trim());
  return titles;
}

test('ticked in the settings, the program starts in the tray with the next session', async (t) => {
  const service = await DevService.start();
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: 'Oturum-01', ...JOB }));

  const kelpo = await startKelpo(t, { service, keepUserFolder: true });
  const userFolder = kelpo.userFolder;
  // The program's web helper processes may still write below HOME for a moment after it ended.
  t.after(() => rmSync(userFolder, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 }));
  const home = kelpo.home;
  const entry = path.join(home, '.config/autostart/com.kelpo.desktop.desktop');

  await t.test('the box, cleared and ticked, writes and removes the entry', async () => {
    await kelpo.waitUntilShown({ timeout: 30_000 });
    await signIn(kelpo);
    await chooseCompany(kelpo, DEMO_COMPANY);
    await chooseLocalCache(kelpo);
    await activateJob(kelpo, JOB.orderNumber);
    await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
    await kelpo.invoke('open_settings');
    let box = await kelpo.findByRole('checkbox', BOX, { timeout: 20_000 });
    // The box shows what the desktop will do.
    assert.equal(await box.isSelected(), existsSync(entry));
    if (await box.isSelected()) {
      await kelpo.click(box);
      await wait(() => !existsSync(entry), 'the entry to go once the box is cleared');
      box = await kelpo.findByRole('checkbox', BOX);
      assert.equal(await box.isSelected(), false);
    }
    await kelpo.click(box);
    await wait(() => existsSync(entry), 'the entry once the box is ticked');
    assert.equal(await (await kelpo.findByRole('checkbox', BOX)).isSelected(), true);
    await kelpo.stop();
  });

  await t.test('the next session starts it in the tray, signed in, without a window', async (s) => {
    // The session's environment: the user's folders as before, and the address of the test's
    // service, which the test build takes from it when no argument names one.
    const env = {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: path.join(userFolder, 'run'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_STATE_HOME: path.join(home, '.local/state'),
      PATH: `${path.join(here, 'harness', 'bin')}:${process.env.PATH}`,
      KELPO_WD_OPENED: path.join(userFolder, 'opened.txt'),
      KELPO_WD_SERVICE_URL: service.baseUrl,
      KELPO_WD_SERVICE_DATA: service.dataDir,
    };
    delete env.LOCALAPPDATA;

    // The desktop's tray is up before the session's programs start.
    const watcher = new Child(process.env.KELPO_WD_SNI_WATCHER, [], { log: path.join(userFolder, 'watcher.log'), env });
    s.after(() => watcher.stop());
    await wait(() => watcher.output().includes('ready\n'), 'the status notifier watcher');

    const started = startSession(env, path.join(userFolder, 'session.log'));
    // Time to end through its exit path, which ends its web helpers too: a sanitized build took up
    // to 15 s on a loaded machine, and a program killed leaves them writing below HOME a while.
    s.after(() => Promise.all(started.map(({ child }) => endPid(child.pid, { grace: 60_000 }))));
    s.diagnostic(`started: ${JSON.stringify(started.map(({ file, argv }) => ({ file, argv })))}`);
    assert.deepEqual(
      started.map(({ file, argv }) => ({ file, argv })),
      [{ file: entry, argv: [realpathSync(process.env.KELPO_WD_PROGRAM), '--kelpo-autostart'] }],
      readFileSync(entry, 'utf8'),
    );
    const pid = started[0].child.pid;

    // Bounds for a hang: a sanitized build autostarted beside a loaded suite once took longer
    // than a minute to reach its tray. A failure shows what the session and the tray saw.
    const line = await wait(
      () => watcher.output().split('\n').find((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${pid}-`)),
      'the tray icon to register with the tray',
      180_000,
    ).catch((error) => {
      const session = readFileSync(path.join(userFolder, 'session.log'), 'utf8').slice(-4000);
      throw new Error(`${error.message}\nthe tray saw:\n${watcher.output()}\nthe session's log ends:\n${session}`);
    });
    s.diagnostic(line);
    const tray = await wait(async () => {
      const menu = await trayMenu(pid);
      return menu?.status === 'Active' && menu.labels.includes(`Aktif iş: ${JOB.orderNumber}`) && menu;
    }, 'the tray icon, shown, to name the remembered job', 180_000);
    s.diagnostic(`tray: ${tray.status}, ${JSON.stringify(tray.title)}, ${JSON.stringify(tray.labels)}`);
    assert.deepEqual(await shownWindows(pid), [], 'no window shows at a session start');

    await tray.activate();
    await wait(async () => (await shownWindows(pid)).join('|') === 'Aktif İş Kontrolü', 'the panel after a left click on the icon');
    const session = readFileSync(path.join(userFolder, 'session.log'), 'utf8');
    assert.doesNotMatch(session, /ERROR: AddressSanitizer|runtime error:/, session);
  });
});
