// The real program on a fresh data folder, signed out, driven through its own page.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { Kelpo, startKelpo } from './harness/kelpo.mjs';

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

test('signed out: the main page answers through its own bridge, and both windows are reachable', async (t) => {
  const kelpo = await startKelpo(t);

  assert.equal(await kelpo.currentWindow(), 'main');
  assert.equal(await kelpo.driver.getTitle(), 'Kelpo Desktop');
  // Whatever the main face shows today, the page has rendered text of its own.
  const text = await kelpo.waitFor(async () => (await kelpo.text()).trim() || undefined, {
    message: 'text on the main page',
  });
  t.diagnostic(`main page text: ${JSON.stringify(text)}`);

  // Native commands through window.__KELPO_SHELL__.invoke, as a screen calls them.
  const auth = await kelpo.invoke('auth_status');
  assert.equal(auth.authenticated, false, 'a fresh data folder has no signed-in user');
  assert.equal(auth.email, null);
  await assert.rejects(kelpo.invoke('no_such_command'), /Command no_such_command not found/);
  // focus_main shows the main window, as the page asks when there is no signed-in user.
  assert.equal(await kelpo.invoke('focus_main'), null);
  await kelpo.waitUntilShown();

  const shot = await kelpo.screenshot('main-signed-out');
  const png = readFileSync(shot);
  assert.deepEqual([...png.subarray(0, 8)], PNG_SIGNATURE, `${shot} is no PNG`);
  // 1100 x 720 pixels, as the main window's page is.
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1100, 720]);

  // The panel's view is a WebDriver window too, while its window is hidden.
  await kelpo.switchToWindow('panel');
  assert.equal(await kelpo.invoke('plugin:app|version'), '0.1.7');
  assert.equal(await kelpo.driver.executeScript('return document.visibilityState;'), 'hidden');
  await kelpo.switchToWindow('main');
  assert.equal(await kelpo.currentWindow(), 'main');

  // The driver's way in: the one port the program listens on while it is driven.
  assert.notDeepEqual(kelpo.listeningPorts(), []);
});

test('without --automation the program opens no port and no WebDriver session reaches it', async () => {
  const started = Kelpo.start({ automation: false, sessionTimeout: 20_000 });
  const error = await started.then(
    () => assert.fail('a session reached the program without --automation'),
    (e) => e,
  );
  assert.match(error.message, /no WebDriver session within/);
  // It did start and ran meanwhile: the session failed for the missing switch, not for a crash.
  assert.equal(error.programRunning, true, error.message);
  // WebKitWebDriver asked it for an inspector port through the environment; it opened none.
  assert.deepEqual(error.programPorts, [], error.message);
});
