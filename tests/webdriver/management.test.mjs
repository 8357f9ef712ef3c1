// The management screens of the real program, once set-up is done, against the dev service: every
// section from the sidebar, the jobs list paged through the service's order book, a conflict and a
// deletion in Tolvu on the sync screen (checked in the store from outside), and the about screen
// finding the service's newer release. Each screen's picture is kept under the build folder.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { DEMO_COMPANY, DevService, Kelpo } from './harness/kelpo.mjs';
import { OtherComputer } from './harness/other-computer.mjs';
import { poll } from './harness/processes.mjs';
import { chooseCompany, chooseLocalCache } from './harness/wizard.mjs';

// The demo book's first order of its own seed (the newest one of a plain customer).
const JOB = { orderNumber: 'SP-2026-0130' };
// The sidebar's sections (id and name); each screen's title is its section's name.
const SECTIONS = [
  ['jobs', 'İşler'],
  ['customers', 'Müşteriler'],
  ['sync', 'Eşitleme'],
  ['settings', 'Ayarlar'],
  ['account', 'Hesap'],
  ['about', 'Hakkında'],
];
const NEWER = { version: '0.1.8', notes: 'Eşitleme ekranında <b>çakışmalar</b> daha açık.' };

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });

// One program and one service for the whole file, each step a test of its own (each with the
// harness's time limit); a step fails at once when the set-up before it did not finish.
let service;
let colleague;
let kelpo;
let dataDir;
after(async () => {
  await kelpo?.stop();
  await service?.stop();
});

/** A step: a failure keeps a picture of the main window. */
function step(name, body) {
  test(name, async () => {
    if (name !== SETUP) assert.ok(JOB.folder, 'the set-up to an active job did not finish');
    try {
      await body();
    } catch (error) {
      let picture = 'none';
      try {
        await kelpo.switchToWindow('main', { timeout: 2_000 });
        picture = await kelpo.screenshot(`management-failed-${name.replace(/\W+/g, '-')}`);
      } catch {
        // hidden or gone
      }
      const logs = kelpo?.keepLogs(`management-failed-${name.replace(/\W+/g, '-')}`) ?? [];
      error.message += `\n(picture: ${picture}; logs: ${logs.join(', ') || 'none'})`;
      throw error;
    }
  });
}

// The shown screen's title: the content area's first-level heading.
const title = () => kelpo.driver.executeScript(`return document.querySelector('main h1')?.innerText.trim() ?? '';`);
const nav = (label) => kelpo.findByRole('button', new RegExp(`${label}$`), { timeout: 20_000 });
const open = async (label) => {
  await kelpo.click(await nav(label));
  await kelpo.waitFor(async () => (await title()) === label, { timeout: 20_000, message: `the ${label} screen` });
};

/** The store's key prefix of the active job's folder ("Müşteriler/…/<order>/"). */
function keyPrefix() {
  const cache = path.join(dataDir, 'cache', DEMO_COMPANY);
  assert.ok(JOB.folder.startsWith(cache + path.sep), JOB.folder);
  return `${path.relative(cache, JOB.folder).split(path.sep).join('/')}/`;
}

const SETUP = 'set-up to an active job';
step(SETUP, async () => {
  service = await DevService.start();
  colleague = await OtherComputer.signIn(service, DEMO_COMPANY);
  // With the accessibility bridge: the program's questions are read as a screen reader reads them.
  kelpo = await Kelpo.start({ service, env: { NO_AT_BRIDGE: null } });
  dataDir = path.join(kelpo.home, '.local/share/KelpoDesktop');
  await kelpo.invoke('focus_main');
  await kelpo.waitUntilShown({ timeout: 30_000 });
  await kelpo.click(await kelpo.findByRole('button', 'Giriş yap', { timeout: 30_000 }));
  const connect = await kelpo.waitFor(() => kelpo.openedUrls().find((u) => u.startsWith(`${service.baseUrl}/desktop/connect`)), {
    message: 'the sign-in page opened in the browser',
  });
  await kelpo.findByRole('heading', 'Girişi onaylayın');
  await service.confirmSignIn(connect);
  await kelpo.findByRole('heading', 'Firma seçin', { timeout: 30_000 });
  // The heading comes before the list of companies: the harness waits for the company's entry.
  await chooseCompany(kelpo, DEMO_COMPANY);
  // Job files in the local cache, chosen in the wizard's storage step.
  await chooseLocalCache(kelpo);
  await kelpo.click(await kelpo.findByRole('button', new RegExp(`^${JOB.orderNumber}\\b`), { timeout: 20_000 }));
  await kelpo.click(await kelpo.findByRole('button', 'Aktif işi yap'));
  await kelpo.findByRole('navigation', 'Bölümler', { timeout: 60_000 });
  const view = await wait(async () => (await kelpo.invoke('sync_status'))?.folder, 'the active job');
  JOB.folder = await wait(() => existsSync(view) && view, 'the job folder', 60_000);
});

step('every section from the sidebar', async () => {
  const menu = await kelpo.findByRole('navigation', 'Bölümler');
  const labels = [];
  for (const b of await menu.findElements({ css: 'button' })) labels.push((await b.getText()).replace(/\s+/g, ' ').trim());
  assert.deepEqual(labels, ['▤ İşler', '☺ Müşteriler', '⇅ Eşitleme', '⚙ Ayarlar', '◉ Hesap', 'ⓘ Hakkında']);
  for (const [id, label] of SECTIONS) {
    await open(label);
    assert.equal(await (await nav(label)).getAttribute('aria-current'), 'page');
    await kelpo.screenshot(`management-${id}`);
  }
  // The tray's way in: "Ayarlar" from the about screen.
  await kelpo.invoke('open_settings');
  await kelpo.waitFor(async () => (await title()) === 'Ayarlar', { message: 'the settings screen from the tray' });
  await kelpo.findByRole('checkbox', /Oturum açılışında başlat/);
});

step("the jobs list paged through the service's order book", async () => {
  const book = await colleague.orders();
  assert.ok(book.length > 100, `${book.length} orders`);
  await open('İşler');
  await kelpo.click(await kelpo.findByRole('button', 'Tümü'));
  await service.clearRequests();
  const shownNumbers = async () =>
    kelpo.driver.executeScript(`return [...document.querySelectorAll('main table tbody tr')].map((r) => r.cells[0].innerText.trim());`);
  let pages = 1;
  // Until the whole book is shown: each further page is one click on the button.
  for (let before = (await shownNumbers()).length; before < book.length; before = (await shownNumbers()).length) {
    await kelpo.click(await kelpo.findByRole('button', 'Daha fazla iş yükle'));
    await kelpo.waitFor(async () => (await shownNumbers()).length > before, { timeout: 20_000, message: `page ${pages + 1}` });
    pages += 1;
  }
  assert.ok(await kelpo.hasNoRole('button', 'Daha fazla iş yükle'), 'a further page offered after the last');
  const shown = await shownNumbers();
  assert.equal(shown.length, book.length);
  assert.deepEqual(shown.map((cell) => cell.split(/\s/)[0]), book.map((o) => o.orderNumber));
  assert.ok(pages >= 5, `${pages} pages`);
  // One request per further page, in order ("query" is a list of name and value pairs).
  const asked = (await service.requests()).filter((r) => r.path === '/desktop/records');
  const orderPage = (r) => Object.fromEntries(r.query).orderPage;
  assert.deepEqual(
    asked.map(orderPage),
    Array.from({ length: pages - 1 }, (_, i) => String(i + 2)),
    JSON.stringify(asked),
  );
  await kelpo.screenshot('management-jobs-all-pages');

  // Back to the first page: the list read anew.
  await kelpo.click(await kelpo.findByRole('button', 'Yenile'));
  await kelpo.waitFor(async () => (await shownNumbers()).length === 25, { timeout: 20_000, message: 'the first page again' });
  await kelpo.findByRole('button', 'Daha fazla iş yükle');

  await kelpo.type(await kelpo.findByRole('searchbox', 'İş no veya müşteri ara…'), JOB.orderNumber);
  await kelpo.waitFor(async () => JSON.stringify(await shownNumbers()).includes(JOB.orderNumber) && (await shownNumbers()).length === 1, {
    message: 'the one order found',
  });
});

step('a file changed on both sides is shown as a conflict with both names', async () => {
  const prefix = keyPrefix();
  writeFileSync(path.join(JOB.folder, 'Teklif.txt'), 'ilk teklif');
  const [stored] = await wait(async () => {
    const found = (await colleague.list(`${prefix}Teklif.txt`)).filter((o) => o.path === `${prefix}Teklif.txt`);
    return found.length === 1 && found;
  }, 'the file in Tolvu', 60_000);
  // This computer's edit is still settling when the colleague's version lands.
  writeFileSync(path.join(JOB.folder, 'Teklif.txt'), 'benim düzeltmem');
  await colleague.upload(stored.path, 'meslektaşın düzeltmesi', { etag: stored.etag });
  const copy = await wait(
    () => readdirSync(JOB.folder).find((name) => name.startsWith('Teklif (') && name !== 'Teklif.txt'),
    'a conflict copy beside the file',
    90_000,
  );
  assert.equal(readFileSync(path.join(JOB.folder, copy), 'utf8'), 'benim düzeltmem');

  await open('Eşitleme');
  // The conflict card is an alert without a name of its own: found by its heading.
  const conflictCard = async () => {
    for (const alert of await kelpo.findAllByRole('alert', undefined, { timeout: 200 }).catch(() => []))
      if ((await alert.getText()).startsWith('Çakışma')) return alert;
    return undefined;
  };
  const card = await kelpo.waitFor(conflictCard, { timeout: 30_000, message: 'the conflict card' });
  const text = (await kelpo.text(card)).replace(/\s+/g, ' ');
  assert.ok(text.includes(`Teklif.txt → ${copy}`), text);
  const tiles = await kelpo.driver.executeScript(
    `return Object.fromEntries([...document.querySelectorAll('.tile')].map((t) => [t.querySelector('span').textContent, t.querySelector('strong').textContent]));`,
  );
  assert.equal(tiles['Çakışma'], '1', JSON.stringify(tiles));
  await kelpo.screenshot('management-sync-conflict');
  await kelpo.click(await card.findElement({ css: 'button' }));
  await kelpo.waitFor(async () => (await conflictCard()) === undefined, { message: 'the conflict acknowledged' });
});

step('"Tolvu\'dan da sil" confirmed removes the objects', async () => {
  const prefix = keyPrefix();
  const names = ['Eski çizim.pdf', 'Not.txt'];
  await service.clearRequests();
  for (const name of names) writeFileSync(path.join(JOB.folder, name), `içerik ${name}`);
  await wait(async () => {
    const keys = (await colleague.list(prefix)).map((o) => o.path);
    return names.every((n) => keys.includes(prefix + n));
  }, 'both files in Tolvu', 60_000);
  for (const name of names) unlinkSync(path.join(JOB.folder, name));
  await open('Eşitleme');
  const boxes = [];
  for (const name of names) boxes.push(await kelpo.findByRole('checkbox', name, { timeout: 60_000 }));
  // Kept in Tolvu until the user confirms.
  assert.equal((await colleague.list(prefix)).filter((o) => names.some((n) => o.path === prefix + n)).length, 2);
  await kelpo.screenshot('management-sync-deleted-here');

  // The first answer is "Cancel": nothing happens, the ticks stay.
  for (const box of boxes) await kelpo.click(box);
  await kelpo.clickAsking(await kelpo.findByRole('button', "Tolvu'dan da sil"), async (question) => {
    assert.equal(question.title, 'Kelpo Desktop');
    assert.equal(question.message, `Seçilen 2 dosya Tolvu'dan da silinecek:\n\n${names.join('\n')}\n\nDevam edilsin mi?`);
    await question.press('İptal');
  });
  for (const box of boxes) assert.equal(await box.isSelected(), true);
  assert.equal((await service.requests()).filter((r) => r.method === 'DELETE').length, 0);

  await kelpo.clickAsking(await kelpo.findByRole('button', "Tolvu'dan da sil"), (question) => question.press('Tamam'));
  await wait(async () => (await colleague.list(prefix)).every((o) => !names.some((n) => o.path === prefix + n)), 'the objects gone from Tolvu');
  const deletes = (await service.requests()).filter((r) => r.method === 'DELETE' && r.path === '/api/desktop/workspace/object');
  assert.equal(deletes.length, 2);
  assert.ok(deletes.every((r) => r.status < 300), JSON.stringify(deletes));
  await kelpo.findByText('Bilgisayarda silinmiş dosya yok.', { timeout: 30_000 });
  assert.ok((await colleague.list(`${prefix}Teklif.txt`)).length === 1, 'the other files stay');
});

step("the about screen finds the service's newer release", async () => {
  await open('Hakkında');
  await kelpo.findByText('Kelpo Desktop 0.1.7');
  await kelpo.findByText('0.1.7 — 5 Kasım 2026');
  // Nothing newer offered yet (the program's own check 20 s after its start found nothing).
  await kelpo.click(await kelpo.findByRole('button', 'Güncellemeleri denetle'));
  await kelpo.findByText('Güncel sürümü kullanıyorsunuz.', { timeout: 30_000 });
  await service.control('POST', '/_dev/updates/release', NEWER);
  await kelpo.click(await kelpo.findByRole('button', 'Güncellemeleri denetle'));
  const line = await kelpo.findByText(`Yeni sürüm hazır: ${NEWER.version}`, { timeout: 30_000 });
  assert.equal(await (await line.findElement({ css: 'b, strong' })).getText(), NEWER.version);
  // The notes as the service wrote them: the markup is text.
  await kelpo.findByText(NEWER.notes);
  await kelpo.findByRole('button', 'Şimdi güncelle ve yeniden başlat');
  assert.equal(await kelpo.hasNoRole('button', 'Güncellemeleri denetle'), true);
  assert.ok(!(await kelpo.text()).includes('Güncel sürümü kullanıyorsunuz.'));
  await kelpo.screenshot('management-about-update');
});
