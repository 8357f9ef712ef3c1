// The harness's own helpers against the real program's web view: roles and names as WebKit
// computes them, text, clicks and typing. The elements are put into the page by the test, so
// the screens being built elsewhere do not move these cases.

import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { Key, startKelpo } from './harness/kelpo.mjs';
import { poll } from './harness/processes.mjs';

test('the helpers find by role, name and text, click, type and wait in the real page', async (t) => {
  const kelpo = await startKelpo(t);
  await kelpo.invoke('focus_main');
  await kelpo.waitUntilShown();
  await kelpo.driver.executeScript(`
    const box = document.createElement('section');
    box.id = 'harness-check';
    box.innerHTML = \`
      <h2>Deneme  başlığı</h2>
      <button type="button" id="save">Kaydet</button>
      <button type="button" aria-label="Kapat">×</button>
      <button type="button" style="display:none">Kaydet</button>
      <a>Bağlantı değil</a>
      <label>Şirket adı <input id="name" type="text"></label>
      <p id="said"></p>
      <p>İki <b>parça</b> metin</p>\`;
    document.body.prepend(box);
    const said = box.querySelector('#said');
    box.querySelector('#save').addEventListener('click', () => {
      setTimeout(() => { said.textContent = 'Kaydedildi: ' + box.querySelector('#name').value; }, 300);
    });
  `);

  // Roles and names come from the browser: the hidden "Kaydet" and the <a> without href are
  // left out, an aria-label names the close button, blanks are collapsed.
  const save = await kelpo.findByRole('button', 'Kaydet');
  assert.equal(await save.getAttribute('id'), 'save');
  assert.equal(await (await kelpo.findByRole('button', 'Kapat')).getText(), '×');
  assert.equal(await kelpo.hasNoRole('link', 'Bağlantı değil'), true);
  await kelpo.findByRole('heading', 'Deneme başlığı');
  await kelpo.findByRole('button', /^Kay/);
  await assert.rejects(kelpo.findByRole('button', 'Sil', { timeout: 300 }), /timed out .* role button named "Sil"/);

  const field = await kelpo.findByRole('textbox', 'Şirket adı');
  await kelpo.type(field, 'Deneme');
  await kelpo.type(field, 'Kelpo A.Ş.');
  assert.equal(await field.getAttribute('value'), 'Kelpo A.Ş.');

  await kelpo.click(save);
  // The answer comes later: waited for, not slept for.
  const said = await kelpo.findByText('Kaydedildi: Kelpo A.Ş.');
  assert.equal(await said.getAttribute('id'), 'said');
  assert.equal(await (await kelpo.findByText('İki parça metin')).getTagName(), 'p');
  assert.match(await kelpo.text(), /Kaydedildi: Kelpo A\.Ş\./);

  await kelpo.type(field, Key.chord(Key.CONTROL, 'a'), { keep: true });
  await kelpo.type(field, 'X', { keep: true });
  assert.equal(await field.getAttribute('value'), 'X');
});

// A browser or program that stops answering would otherwise hold a test until the file's time
// limit, with nothing kept of where it stood.
test('a check never answered ends its wait, and the stacks of a program are kept', async (t) => {
  await assert.rejects(
    poll(() => new Promise(() => {}), { timeout: 200, grace: 300, message: 'nothing' }),
    /^Error: timed out after 200 ms waiting for nothing; a check was not answered 0\.3 s after that$/,
  );
  // An error a check throws is retried as before, and named when the wait ends.
  await assert.rejects(
    poll(() => Promise.reject(new Error('gone')), { timeout: 200, message: 'something' }),
    /^Error: timed out after 200 ms waiting for something; last error: gone$/,
  );

  const kelpo = await startKelpo(t);
  await kelpo.invoke('focus_main');
  await kelpo.waitUntilShown();
  const text = readFileSync(kelpo.keepStacks('harness-stacks'), 'utf8');
  // The program's main thread, in its loop.
  assert.match(text, new RegExp(`^--- the program \\(pid ${kelpo.pid}\\) ---\n[\\s\\S]*\\bin kelpo::shell::GtkHost::run\\(\\)`));
  assert.match(text, /\n--- a web process \(pid \d+\) ---\n[\s\S]*\bThread 1 /);
});

// The driver picks the port of the program's inspector, and on a busy machine another process can
// take it first: that program never gives a session. The harness sees it in the output and
// starts again. Here the first start says so (as the program does) and does nothing more.
test('a start whose inspector port was taken is made again', async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelpo-wd-port.'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const marker = path.join(dir, 'first-start');
  const program = path.join(dir, 'program.sh');
  writeFileSync(
    program,
    `#!/bin/sh
if [ ! -e "$KELPO_WD_MARKER" ]; then
  : > "$KELPO_WD_MARKER"
  echo "** (kelpodesktop:1): WARNING **: Failed to start remote inspector server on 127.0.0.1:1: Error binding to address 127.0.0.1:1: Address already in use" >&2
  exec sleep 600
fi
exec "$KELPO_WD_REAL_PROGRAM" "$@"
`,
  );
  chmodSync(program, 0o755);
  const kelpo = await startKelpo(t, {
    env: { KELPO_WD_PROGRAM: program, KELPO_WD_REAL_PROGRAM: process.env.KELPO_WD_PROGRAM, KELPO_WD_MARKER: marker },
  });
  assert.equal(existsSync(marker), true, 'the first start was the one whose port was taken');
  assert.equal(await kelpo.currentWindow(), 'main');
});
