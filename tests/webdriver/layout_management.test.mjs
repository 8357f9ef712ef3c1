// The management window of the real program with an office's long data (a 120-character
// customer, three pages of orders and of customers, a 200-character file name that Tolvu
// refuses and a 150-character one on its way), in its 1100 × 720 window and at its minimum of
// 900 × 600: every section fits with the sidebar standing at full height, nothing moves under
// the pointer, Tab walks in reading order; one click saves the settings; the page's questions are
// the program's own dialogs, read over the accessibility bus; Escape answers the quit dialog as
// "Vazgeç" and a question as "İptal"; and a storage switch from the panel changes the sidebar's
// sections at once.

import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { DEMO_COMPANY, DevService, Kelpo, Key } from './harness/kelpo.mjs';
import { pressKeys, trayMenu } from './harness/desktop.mjs';
import { focused } from './harness/layout.mjs';
import { LONG_CUSTOMER, LONG_FILE, LONG_UPLOAD, addLongCustomer } from './harness/long-data.mjs';
import { alive, poll } from './harness/processes.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';
import { checkScreen, nameOf } from './harness/screens.mjs';

const UPLOAD = '/api/desktop/workspace/object';
const SHELL = { regions: ['.side', '.content'] };
const SECTIONS = ['İşler', 'Müşteriler', 'Eşitleme', 'Ayarlar', 'Hesap', 'Hakkında'];

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });

// One program and one service for the whole file, each step a test of its own; a step fails at
// once when the set-up before it did not finish.
let service;
let kelpo;
let nas;
let job;
after(async () => {
  await kelpo?.stop();
  await service?.stop();
  await nas?.stop();
});

function step(name, body) {
  test(name, async () => {
    if (name !== SETUP) assert.ok(job?.folder, 'the set-up to an active job did not finish');
    try {
      await body();
    } catch (error) {
      const shot = `layout-management-failed-${name.replace(/\W+/g, '-')}`;
      for (const label of ['panel', 'main']) {
        try {
          await kelpo.switchToWindow(label, { timeout: 2_000 });
          await kelpo.screenshot(`${shot}-${label}`);
        } catch {
          // hidden or gone
        }
      }
      kelpo?.keepLogs(shot);
      throw error;
    }
  });
}

const title = () => kelpo.driver.executeScript(`return document.querySelector('main h1')?.innerText.trim() ?? '';`);
const nav = (label) => kelpo.findByRole('button', new RegExp(`${label}$`), { timeout: 20_000 });
const open = async (label) => {
  await kelpo.click(await nav(label));
  await kelpo.waitFor(async () => (await title()) === label, { timeout: 20_000, message: `the ${label} screen` });
};
const sidebar = () =>
  kelpo.driver.executeScript(`return [...document.querySelectorAll('nav[aria-label="Bölümler"] button')].map((b) => b.innerText.replace(/^\\S+\\s+/, '').trim());`);

/** Lines of text each of the elements matching `selector` takes (each should take one). */
const linesOf = (selector) =>
  kelpo.driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((e) => {
       const range = document.createRange();
       range.selectNodeContents(e);
       return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
     });`,
    selector,
  );

/**
 * Loads further pages with `name` ("Daha fazla iş yükle", ...) `count` times, one click each,
 * or until none is left (the shell keeps what it read while it is shown).
 */
async function loadMore(name, count, rowsSelector) {
  for (let i = 0; i < count && !(await kelpo.hasNoRole('button', name)); i += 1) {
    const rows = await kelpo.driver.executeScript(`return document.querySelectorAll(arguments[0]).length;`, rowsSelector);
    await kelpo.click(await kelpo.findByRole('button', name));
    await kelpo.waitFor(
      async () => (await kelpo.driver.executeScript(`return document.querySelectorAll(arguments[0]).length;`, rowsSelector)) > rows,
      { timeout: 20_000, message: `${name}: a page more after one click` },
    );
  }
}

const SETUP = 'set-up to an active job of the long customer, with long file names';
step(SETUP, async () => {
  // The share of the switch below: a private SMB server's.
  nas = await SmbServer.start();
  service = await DevService.start({ autoConfirm: true });
  // With the accessibility bridge: the program's dialogs are read as a screen reader reads them.
  kelpo = await Kelpo.start({ service, env: { NO_AT_BRIDGE: null } });
  ({ job } = await addLongCustomer(service));

  await kelpo.invoke('begin_login', { differentAccount: null });
  await wait(async () => (await kelpo.invoke('auth_status')).authenticated, 'the sign-in');
  await kelpo.invoke('select_company', { tenantId: DEMO_COMPANY });
  // The share is known (for the switch below), the job files stay in the local cache.
  await kelpo.invoke('save_storage_settings', {
    input: { storage: 'tolvu', networkRoot: nas.root(), networkUser: SMB_USER, password: SMB_PASSWORD, driveLetter: 'Y', hotkey: true, openExplorer: false },
  });
  await kelpo.invoke(
    'activate_job',
    { tenantId: DEMO_COMPANY, jobId: job.id, orderNumber: job.orderNumber, customerName: job.customerName, confirmFolder: null, openExplorer: false, resume: false },
    { timeout: 60_000 },
  );
  job.folder = (await kelpo.invoke('sync_status')).folder;
  // A name Tolvu refuses (an error row) and one held on its way (waiting, then uploading).
  await service.fault({ path: UPLOAD, method: 'PUT', delayMs: 60_000, count: 1 });
  writeFileSync(path.join(job.folder, LONG_FILE), 'taslak');
  writeFileSync(path.join(job.folder, LONG_UPLOAD), Buffer.alloc(64 * 1024, 3));
  await wait(async () => (await kelpo.invoke('sync_status')).status.errors.length === 1, 'the refused name as an error');

  // The page was loaded before the set-up: loaded again, it starts as it does for a user whose
  // set-up is done.
  await kelpo.driver.navigate().refresh();
  await kelpo.switchToWindow('main');
  await kelpo.invoke('focus_main');
  await kelpo.waitUntilShown({ timeout: 20_000 });
  await kelpo.findByRole('navigation', 'Bölümler', { timeout: 30_000 });
  assert.deepEqual(await kelpo.driver.executeScript('return [innerWidth, innerHeight];'), [1100, 720]);
  await wait(async () => (await sidebar()).length === 6, 'the sections');
});

async function everySection(size) {
  await open('İşler');
  await loadMore('Daha fazla iş yükle', 2, 'main table tbody tr');
  // Order numbers and row buttons keep to one line; the long customer's cell takes the wrapping.
  assert.ok((await linesOf('main table tbody td:first-child strong, main table .row-act')).every((n) => n === 1), 'one line each');
  const reading = await checkScreen(kelpo, `management-jobs-${size}`, SHELL);
  assert.deepEqual(reading.slice(0, 6), ['▤ İşler', '☺ Müşteriler', '⇅ Eşitleme', '⚙ Ayarlar', '◉ Hesap', 'ⓘ Hakkında'], 'the sidebar first');
  assert.ok(reading.filter((n) => n === 'Aktif iş yap').length > 25, 'the rows of three pages walked');

  await open('Müşteriler');
  await loadMore('Daha fazla müşteri yükle', 2, '.pick-list button');
  await kelpo.click(await kelpo.findByRole('button', new RegExp(`^${LONG_CUSTOMER.slice(0, 30)}`)));
  await kelpo.findByText(new RegExp(`^120\\.09\\.120 · 2 iş`));
  await checkScreen(kelpo, `management-customers-${size}`, SHELL);

  await open('Eşitleme');
  await kelpo.findByText(`${LONG_FILE}: Geçersiz dosya adı.`, { timeout: 20_000 });
  await checkScreen(kelpo, `management-sync-${size}`, SHELL);

  await open('Ayarlar');
  await kelpo.findByRole('button', 'Ayarları kaydet');
  await checkScreen(kelpo, `management-settings-${size}`, SHELL);

  await open('Hesap');
  await kelpo.findByRole('combobox', 'Çalışacağınız firma', { timeout: 20_000 });
  await kelpo.click(await kelpo.findByRole('button', 'Çıkış yap'));
  await kelpo.findByRole('checkbox', 'Bu bilgisayardaki iş dosyalarını da sil');
  await checkScreen(kelpo, `management-account-${size}`, SHELL);
  await kelpo.click(await kelpo.findByRole('button', 'Vazgeç'));

  await open('Hakkında');
  await kelpo.findByText('0.1.7 — 5 Kasım 2026');
  await checkScreen(kelpo, `management-about-${size}`, SHELL);

  // However far the content is scrolled, the sidebar stands at full height with every section.
  await open('İşler');
  const side = await kelpo.driver.executeScript(`
    const content = document.querySelector('.content');
    content.scrollTop = content.scrollHeight;
    const r = document.querySelector('.side').getBoundingClientRect();
    const last = [...document.querySelectorAll('.side nav button')].pop().getBoundingClientRect();
    return { top: r.top, height: r.height, scrolled: content.scrollTop > 0, lastInView: last.bottom <= innerHeight };`);
  assert.deepEqual(side, { top: 0, height: await kelpo.driver.executeScript('return innerHeight;'), scrolled: true, lastInView: true });
}

step('every section fits the 1100 × 720 window', () => everySection('1100x720'));

step('one click on "Ayarları kaydet" saves', async () => {
  await open('Ayarlar');
  await kelpo.click(await kelpo.findByRole('button', 'Ayarları kaydet'));
  await kelpo.findByText('Kaydedildi.', { timeout: 20_000 });
});

step('Tab and Shift+Tab go on from a clicked control', async () => {
  await open('Hesap');
  await kelpo.driver.actions().sendKeys(Key.TAB).perform();
  assert.match(nameOf(await focused(kelpo)), /Hakkında$/);
  await kelpo.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  assert.match(nameOf(await focused(kelpo)), /Ayarlar$/);
});

step('Enter on a focused button presses it', async () => {
  await open('İşler');
  await kelpo.driver.executeScript('document.activeElement?.blur();');
  for (let i = 0; i < 20 && nameOf((await focused(kelpo)) ?? '') !== 'Tümü'; i += 1) await kelpo.driver.actions().sendKeys(Key.TAB).perform();
  assert.equal(nameOf(await focused(kelpo)), 'Tümü');
  await kelpo.driver.actions().sendKeys(Key.ENTER).perform();
  const all = await kelpo.findByRole('button', 'Tümü');
  await kelpo.waitFor(async () => (await all.getAttribute('aria-pressed')) === 'true', { message: '"Tümü" pressed by Enter' });
});

step("the page's questions are the program's own dialogs; Escape answers İptal", async () => {
  await open('Ayarlar');
  await kelpo.click(await kelpo.findByRole('radio', /^Ağ klasörü \(iş dosyaları/));
  const root = await kelpo.findByRole('textbox', 'Ağ kök yolu');
  assert.equal(await root.getAttribute('value'), nas.root());
  const write = await kelpo.findByRole('button', 'Yazma testi');
  const question = {
    title: 'Kelpo Desktop',
    role: 'alert',
    modal: true,
    message: 'Yazma testi için ağ kök klasörüne geçici bir dosya yazılıp hemen silinecek.\n\nDevam edilsin mi?',
    buttons: [
      { name: 'İptal', isDefault: true },
      { name: 'Tamam', isDefault: false },
    ],
  };
  const asked = [];
  // "İptal": nothing is tested.
  await kelpo.clickAsking(write, async (dialog) => {
    asked.push({ ...dialog, press: undefined });
    await dialog.press('İptal');
  });
  assert.equal(await kelpo.hasNoRole('status'), true, 'no test after "İptal"');
  // "Tamam": the test runs and its answer is shown.
  await kelpo.clickAsking(write, async (dialog) => {
    asked.push({ ...dialog, press: undefined });
    await dialog.press('Tamam');
  });
  await kelpo.findByText(/^Bağlantı kuruldu\./, { timeout: 20_000 });
  for (const dialog of asked) assert.deepEqual({ ...dialog, press: undefined }, { ...question, press: undefined });
  await checkScreen(kelpo, 'management-settings-network-tested', SHELL);

  // Signing out with the files deleted asks first; Escape on that question keeps everything.
  await service.clearRequests();
  await open('Hesap');
  await kelpo.click(await kelpo.findByRole('button', 'Çıkış yap'));
  await kelpo.click(await kelpo.findByRole('checkbox', 'Bu bilgisayardaki iş dosyalarını da sil'));
  await kelpo.clickAsking(await kelpo.findByRole('button', 'Çıkış yap'), async (dialog) => {
    assert.match(dialog.message, /^Bu bilgisayardaki tüm Kelpo iş dosyaları silinecek\./);
    await pressKeys('Escape');
  });
  assert.equal(await service.count('POST', '/desktop/token/revoke'), 0, 'not signed out');
  await kelpo.findByRole('navigation', 'Bölümler');
  // Escape closes the sign-out question of the page itself as its "Vazgeç" does.
  await kelpo.driver.actions().sendKeys(Key.ESCAPE).perform();
  await kelpo.waitFor(() => kelpo.hasNoRole('checkbox', 'Bu bilgisayardaki iş dosyalarını da sil'), { message: 'the question closed' });
  await kelpo.findByRole('button', 'Çıkış yap');
});

step('the quit dialog: its buttons in a round, Escape as "Vazgeç"', async () => {
  await (await trayMenu(kelpo.pid)).click('Uygulamadan çık');
  await kelpo.switchToWindow('main');
  await kelpo.waitUntilShown({ timeout: 20_000 });
  await kelpo.findByRole('alertdialog', 'Uygulamadan çık', { timeout: 20_000 });
  const reading = await checkScreen(kelpo, 'management-quit', { regions: ['.dialog'], within: '.dialog' });
  assert.deepEqual(reading, ['Yüklenmesini bekle ve çık', 'Yine de çık', 'Vazgeç']);
  await kelpo.driver.actions().sendKeys(Key.ESCAPE).perform();
  await kelpo.waitFor(() => kelpo.hasNoRole('alertdialog', 'Uygulamadan çık'), { message: 'the dialog closed by Escape' });
  assert.ok(alive(kelpo.pid), 'still running');
});

step('every section fits the window at its minimum of 900 × 600', async () => {
  await kelpo.driver.manage().window().setRect({ width: 900, height: 600 });
  await kelpo.waitFor(async () => (await kelpo.driver.executeScript('return innerWidth + "x" + innerHeight;')) === '900x600', {
    message: 'the window at 900 × 600',
  });
  await everySection('900x600');
});

step('a storage switch from the panel changes the sidebar at once, both ways', async () => {
  const sections = async (want) => {
    await kelpo.switchToWindow('main');
    await wait(async () => JSON.stringify(await sidebar()) === JSON.stringify(want), `the sidebar ${want}`);
  };
  const switchTo = async (label, button) => {
    kelpo.startAgain();
    await kelpo.switchToWindow('panel');
    await kelpo.waitUntilShown({ timeout: 20_000 });
    await kelpo.click(await kelpo.findByRole('button', 'Değiştir', { timeout: 20_000 }));
    await kelpo.findByText(`DEPOLAMA: ${label}`);
    await kelpo.click(await kelpo.findByRole('button', button, { timeout: 30_000 }));
  };
  // Nothing left to upload or in error: the switch to the share goes at once.
  rmSync(path.join(job.folder, LONG_FILE));
  let last;
  await wait(async () => {
    const { status } = await kelpo.invoke('sync_status');
    last = status;
    return status.errors.length === 0 && status.pending.length === 0 && !status.uploading;
  }, 'the job quiet', 120_000).catch((error) => {
    throw new Error(`${error.message}; the job's status then: ${JSON.stringify(last)}`);
  });
  await sections(SECTIONS);
  await switchTo('AĞ KLASÖRÜ', 'Geç');
  await sections(SECTIONS.filter((s) => s !== 'Eşitleme'));

  // The panel in network mode: the connection's box, measured, fits too.
  await kelpo.switchToWindow('panel');
  await kelpo.findByText('Ağ klasörü · Bağlantı tanısı', { timeout: 30_000 });
  await kelpo.click(await kelpo.driver.findElement({ css: 'details.sync-mini > summary' }));
  await kelpo.click(await kelpo.findByRole('button', 'Erişimi ölç'));
  await kelpo.findByText(/^Klasör erişimi: [\d.]+ ms \(3 ölçümün ortanca değeri\)$/, { timeout: 30_000 });
  await checkScreen(kelpo, 'panel-network');

  await switchTo('TOLVU', 'Geç');
  await sections(SECTIONS);
});
