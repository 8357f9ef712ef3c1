// A start while the network share's server takes connections and never answers (a sleeping NAS,
// a firewall that drops packets): the private smbd's processes stopped with SIGSTOP after a job
// was opened on its share. The start-up re-activation of the job gives up on the share after a
// while, and the program must live on past that: a few starts, one of them as the session's
// autostart. The program here is the one built without sanitizers (KELPO_WD_PLAIN_PROGRAM): only
// there does the web engine keep its own allocator, which stops the program at a bad free in the
// engine's memory; with the sanitizers it falls back to the system's, and such a fault passes
// unseen.
//
// The longer run, outside ctest: KELPO_WD_FROZEN_STARTS=24 scripts/gui-session node --test
// tests/webdriver/frozen_share_start.test.mjs, with KELPO_WD_PLAIN_PROGRAM, KELPO_WD_PROGRAM and
// KELPO_WD_DEVSERVICE naming the programs as ctest does.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { DEMO_COMPANY, DevService, FIRST_CUSTOMER, startKelpo } from './harness/kelpo.mjs';
import { activateJob, chooseCompany, chooseNetworkShare, signIn } from './harness/wizard.mjs';
import { Child, alive, descendants, endPid, poll, within } from './harness/processes.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const JOB = { orderNumber: 'SP-2026-8301', orderYear: 2026, status: 'Processing' };
// The starts: a plain one, the autostart's, and a plain one again; the same order over a longer
// run.
const STARTS = Array.from({ length: Number(process.env.KELPO_WD_FROZEN_STARTS) || 3 }, (_, i) =>
  i % 3 === 1 ? ['--kelpo-autostart'] : [],
);
// How long each start is watched once the re-activation has given up. The engine stopped the
// program 1–25 s after that.
const WATCH = 30_000;
// The re-activation's failure on standard error.
const GAVE_UP = /^kelpodesktop: activate_job: /m;

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });

/** Stops (SIGSTOP) or continues (SIGCONT) every process of the server. */
function signalServer(nas, signal) {
  for (const pid of [nas.child.pid, ...descendants(nas.child.pid)]) {
    try {
      process.kill(pid, signal);
    } catch {
      // ended meanwhile
    }
  }
}

test('with the share server frozen, the program outlives the start-up re-activation', async (t) => {
  const program = process.env.KELPO_WD_PLAIN_PROGRAM;
  assert.ok(program && existsSync(program), `the program built without sanitizers: ${program}`);
  const nas = await SmbServer.start(t);
  const service = await DevService.start();
  t.after(() => service.stop());
  Object.assign(JOB, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: 'Uyku-01', ...JOB }));

  // A job opened on the share, then the program ended.
  const kelpo = await startKelpo(t, { service, keepUserFolder: true, env: { KELPO_WD_PROGRAM: program } });
  const userFolder = kelpo.userFolder;
  // The program's web helper processes may still write below HOME for a moment after it ended.
  t.after(() => rmSync(userFolder, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 }));
  const home = kelpo.home;
  await kelpo.waitUntilShown({ timeout: 30_000 });
  await signIn(kelpo);
  await chooseCompany(kelpo, DEMO_COMPANY);
  await chooseNetworkShare(kelpo, { root: nas.root(), user: SMB_USER, password: SMB_PASSWORD });
  await activateJob(kelpo, JOB.orderNumber);
  const resume = path.join(kelpo.dataDir, 'resume.json');
  await wait(
    () => existsSync(resume) && JSON.parse(readFileSync(resume, 'utf8')).job?.id === JOB.id,
    'the resume record to name the job',
    60_000,
  );
  const first = kelpo.pid;
  kelpo.invoke('quit_app', { wait: false }).catch(() => {}); // the program ends before it answers
  await wait(() => !alive(first), 'the program to end', 60_000);
  await kelpo.stop();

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
  };
  delete env.LOCALAPPDATA;

  for (const [i, extra] of STARTS.entries()) {
    await t.test(`start ${i + 1}${extra.length ? ` (${extra.join(' ')})` : ''}`, async (s) => {
      // Frozen for each start; going on again before the program is ended, whose end would
      // otherwise wait on the share like everything else.
      signalServer(nas, 'SIGSTOP');
      const started = new Child(program, ['--dev-service', service.baseUrl, service.dataDir, ...extra], {
        log: path.join(userFolder, `start-${i + 1}.log`),
        env,
      });
      s.after(async () => {
        signalServer(nas, 'SIGCONT');
        await endPid(started.pid, { grace: 30_000 });
      });
      let ended = null;
      started.exited.then((how) => (ended = how));
      const dead = () => `the program ended (${JSON.stringify(ended)}); its output ends:\n${started.output().slice(-3000)}`;
      // The share's time-out and the program's own bound it; this bound is for a hang.
      await wait(
        () => {
          if (ended) throw new Error(dead());
          return GAVE_UP.test(started.output());
        },
        'the start-up re-activation to give up on the share',
        120_000,
      );
      s.diagnostic(started.output().split('\n').find((line) => GAVE_UP.test(line)));
      // Past the give-up, the program stays up: an end of it within the watch fails.
      const outcome = await within(started.exited, WATCH, 'watched').catch(() => null);
      assert.equal(outcome, null, dead());
      assert.ok(alive(started.pid), dead());
    });
  }
});
