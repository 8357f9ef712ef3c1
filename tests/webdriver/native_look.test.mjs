// What the desktop draws of the program itself, read from the throw-away desktop's own pictures
// and bus: a window shown before its page has painted is the page's dark colour, never a light
// rectangle; the tray's picture comes at the sizes trays draw; and the autostart entry names an
// icon that is there. The program runs without WebDriver: its page must be held back before it
// paints, which a driver's session would not allow.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { DevService, artifactsDir } from './harness/kelpo.mjs';
import { light, pictureColours, shareOf, shownWindows, trayMenu, windowPicture } from './harness/desktop.mjs';
import { Child, descendants, endPid, poll } from './harness/processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TITLE = 'Kelpo Desktop';
const same = (a, b) => a.every((v, i) => v === b[i]);

/** The program started as a user starts it (no automation), on a fresh HOME of its own. */
function startProgram(t, service) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelpo-look.'));
  const home = path.join(dir, 'home');
  const runtime = path.join(dir, 'run');
  for (const d of [home, runtime]) mkdirSync(d, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    PATH: `${path.join(here, 'harness', 'bin')}:${process.env.PATH}`,
    KELPO_WD_OPENED: path.join(dir, 'opened.txt'),
  };
  delete env.LOCALAPPDATA;
  const args = ['--dev-service', service.baseUrl, service.dataDir];
  const program = new Child(process.env.KELPO_WD_PROGRAM, args, { log: path.join(dir, 'program.log'), env });
  t.after(async () => {
    await program.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  return {
    program,
    home,
    /** A second start by the same user: the running program takes it over. */
    startAgain() {
      const result = spawnSync(process.env.KELPO_WD_PROGRAM, args, { env, timeout: 120_000, encoding: 'utf8' });
      if (result.status !== 0) throw new Error(`the second start ended with ${result.status}: ${result.stderr}`);
    },
  };
}

const isWebProcess = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
  } catch {
    return false;
  }
};

test('the main window is the page’s colour before its page paints; tray pictures and the autostart icon', async (t) => {
  const service = await DevService.start();
  t.after(() => service.stop());
  const { program, home, startAgain } = startProgram(t, service);
  const shots = artifactsDir();

  // The page's web process is held the moment it exists: the page cannot paint.
  const web = await poll(() => descendants(program.pid).find(isWebProcess), {
    timeout: 60_000,
    interval: 2,
    message: 'the web process',
  });
  process.kill(web, 'SIGSTOP');
  t.after(() => endPid(web));
  try {
    // The program itself shows the main window (the set-up is not done) on a second start.
    startAgain();
    const [id] = await poll(() => shownWindows(TITLE).then((ids) => (ids.length ? ids : null)), {
      timeout: 60_000,
      message: 'the main window on screen',
    });
    const before = await pictureColours(await windowPicture(id, path.join(shots, 'native-look-before-paint.png')));
    // One colour, all over: nothing of the page yet.
    assert.ok(before[0].count / before.reduce((n, c) => n + c.count, 0) > 0.99, `not one colour: ${JSON.stringify(before.slice(0, 5))}`);
    assert.equal(shareOf(before, light), 0, `light before the page: ${JSON.stringify(before.slice(0, 5))}`);
    process.kill(web, 'SIGCONT');

    // The page paints the wizard; its background is the colour shown before.
    const after = await poll(
      async () => {
        const colours = await pictureColours(await windowPicture(id, path.join(shots, 'native-look-painted.png')));
        return colours.length > 32 ? colours : null;
      },
      { timeout: 60_000, interval: 250, message: 'the page painted' },
    );
    assert.ok(same(after[0].rgb, before[0].rgb), `the page's background ${after[0].rgb}, before it ${before[0].rgb}`);
  } finally {
    process.kill(web, 'SIGCONT');
  }

  // The tray's picture at the sizes trays draw.
  const tray = await poll(() => trayMenu(program.pid), { timeout: 30_000, message: 'the tray icon on the bus' });
  assert.deepEqual(tray.iconSizes, [
    [16, 16],
    [22, 22],
    [24, 24],
    [32, 32],
    [48, 48],
  ]);

  // The autostart entry shows with a comment and an icon in the user's theme.
  const entry = readFileSync(path.join(home, '.config/autostart/com.kelpo.desktop.desktop'), 'utf8');
  assert.match(entry, /^Comment=Oturum açılışında başlat \(tepside, panel açılmadan\)$/m);
  assert.match(entry, /^Icon=com\.kelpo\.desktop$/m);
  const icon = path.join(home, '.local/share/icons/hicolor/128x128/apps/com.kelpo.desktop.png');
  assert.ok(existsSync(icon), 'the icon in the user theme');
  const size = spawnSync('identify', ['-format', '%m %wx%h', icon], { encoding: 'utf8' });
  assert.equal(size.stdout, 'PNG 128x128');
});
