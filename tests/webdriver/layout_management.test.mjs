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

import { DEMO_COMPANY, DevService, Kelpo, Key, artifactsDir } from './harness/kelpo.mjs';
import {
  light,
  pictureColours,
  pressKeys,
  screenPicture,
  shareOf,
  shownWindows,
  trayMenu,
  windowGeometry,
  windowProperty,
} from './harness/desktop.mjs';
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
 * The orders table of the shown screen as a person sees it: its columns' names and widths, and
 * for each row its height and its customer's name (when the table has that column): the lines the
 * name shows, whether it carries its whole text as a tooltip, and the words of it that are broken
 * across lines although they would fit the cell. The hovered row's button is moved away from.
 */
const tableShape = () =>
  kelpo.driver.executeScript(`
    const table = document.querySelector('main table.grid');
    const columns = [...table.querySelectorAll('thead th')].map((th) => ({ name: th.innerText.trim(), width: th.getBoundingClientRect().width }));
    const rows = [...table.querySelectorAll('tbody tr')].map((tr) => {
      const row = { height: tr.getBoundingClientRect().height };
      const name = tr.querySelector('.customer-name');
      if (!name) return row;
      const box = name.getBoundingClientRect();
      const shown = (r) => r.width > 0 && r.bottom <= box.bottom + 1;
      const range = document.createRange();
      range.selectNodeContents(name);
      row.lines = new Set([...range.getClientRects()].filter(shown).map((r) => Math.round(r.top))).size;
      row.line = parseFloat(getComputedStyle(name).lineHeight);
      row.tooltip = name.title === name.textContent;
      const canvas = document.createElement('canvas').getContext('2d');
      canvas.font = getComputedStyle(name).font;
      const text = name.firstChild;
      row.broken = [];
      let at = 0;
      for (const word of text.data.split(' ')) {
        const part = document.createRange();
        part.setStart(text, at);
        part.setEnd(text, at + word.length);
        at += word.length + 1;
        const tops = new Set([...part.getClientRects()].filter(shown).map((r) => Math.round(r.top)));
        if (tops.size > 1 && canvas.measureText(word).width <= box.width) row.broken.push(word);
      }
      return row;
    });
    return { columns, rows };`);

/** Checks the orders table's shape (tableShape) at the window's size; `customer` when it has the column. */
async function checkTable(size, { customer }) {
  const { columns, rows } = await tableShape();
  const names = columns.map((c) => c.name);
  assert.deepEqual(names, customer ? ['Sipariş', 'Müşteri', 'Durum', 'Teslim', ''] : ['Sipariş', 'Durum', 'Teslim', ''], size);
  // The row's button takes no column of its own.
  assert.ok(columns.at(-1).width < 1, `${size}: the button's column is ${columns.at(-1).width} px wide`);
  if (customer) {
    const widest = Math.max(...columns.filter((c) => c.name !== 'Müşteri').map((c) => c.width));
    const own = columns.find((c) => c.name === 'Müşteri').width;
    assert.ok(own >= widest, `${size}: the customer column ${own} px, another ${widest} px`);
  }
  for (const row of rows) {
    const lines = row.lines ?? 1;
    // The Part's 56 px while a name fits in two lines; never more than three lines of it.
    assert.ok(lines <= 3, `${size}: a name in ${lines} lines`);
    if (lines <= 2) assert.ok(Math.abs(row.height - 56) < 1, `${size}: a row of ${row.height} px for a name of ${lines} lines`);
    else assert.ok(row.height <= 3 * row.line + 1, `${size}: a row of ${row.height} px, three lines are ${3 * row.line} px`);
    if (customer) {
      assert.deepEqual(row.broken, [], `${size}: words broken across lines`);
      assert.ok(row.tooltip, `${size}: a name without its tooltip`);
    }
  }
  return rows;
}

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
  const rows = await checkTable(size, { customer: true });
  assert.ok(rows.some((r) => r.lines === 3), `${size}: the long customer's name shown in three lines`);
  // A row's button shows over the row's end while the pointer is on the row: its date gives way.
  const row = await kelpo.driver.findElement({ css: 'main table tbody tr:not(.active-row)' });
  const cell = await row.findElement({ css: 'td:first-child' });
  await kelpo.driver.executeScript(`arguments[0].scrollIntoView({ block: 'center' });`, row);
  await kelpo.driver.actions().move({ origin: cell }).perform();
  const hovered = await kelpo.driver.executeScript(
    `const tr = arguments[0], b = tr.querySelector('.row-act').getBoundingClientRect(), r = tr.getBoundingClientRect();
     return { button: getComputedStyle(tr.querySelector('.row-act')).opacity, date: getComputedStyle(tr.querySelector('.delivery-date')).visibility,
              inside: b.top >= r.top && b.bottom <= r.bottom && b.right <= r.right && r.right - b.right < 16 };`,
    row,
  );
  assert.deepEqual(hovered, { button: '1', date: 'hidden', inside: true }, `${size}: the hovered row`);
  await kelpo.screenshot(`management-jobs-hovered-${size}`);
  await kelpo.driver.actions().move({ origin: await nav('İşler') }).perform();
  const reading = await checkScreen(kelpo, `management-jobs-${size}`, SHELL);
  assert.deepEqual(reading.slice(0, 6), ['▤ İşler', '☺ Müşteriler', '⇅ Eşitleme', '⚙ Ayarlar', '◉ Hesap', 'ⓘ Hakkında'], 'the sidebar first');
  assert.ok(reading.filter((n) => n === 'Aktif iş yap').length > 25, 'the rows of three pages walked');

  await open('Müşteriler');
  await loadMore('Daha fazla müşteri yükle', 2, '.pick-list button');
  await kelpo.click(await kelpo.findByRole('button', new RegExp(`^${LONG_CUSTOMER.slice(0, 30)}`)));
  await kelpo.findByText(new RegExp(`^120\\.09\\.120 · 2 iş`));
  await checkTable(size, { customer: false });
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
  // The release notes show whole in their card, which cuts none of its lines: the content scrolls.
  const notes = await kelpo.driver.executeScript(`
    const card = document.querySelector('.changelog');
    return { overflow: getComputedStyle(card).overflowY, cut: card.scrollHeight > card.clientHeight + 1 };`);
  assert.deepEqual(notes, { overflow: 'visible', cut: false }, `${size}: the release notes' card`);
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

const same = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

/**
 * The program's dialog as it is drawn on the throw-away desktop: a dialog window to the window
 * manager that cannot be minimised, maximised or resized; in the page's second card colour; its text
 * starting as far in from the left as its last button ends from the right; its default answer a
 * filled button in the page's blue, the other one not.
 */
async function dialogLook(dialog) {
  const ids = await shownWindows('Kelpo Desktop');
  const types = await Promise.all(ids.map((id) => windowProperty(id, '_NET_WM_WINDOW_TYPE')));
  const id = ids[types.findIndex((t) => t?.includes('_NET_WM_WINDOW_TYPE_DIALOG'))];
  assert.ok(id, `no dialog window among ${JSON.stringify(types)}`);
  // Motif hints: flags, functions, ...; the functions leave out all (1), resize (2), minimise (8)
  // and maximise (16).
  const motif = (await windowProperty(id, '_MOTIF_WM_HINTS'))?.split(',').map((v) => Number(v.trim()));
  assert.ok(motif && (motif[0] & 1) === 1 && (motif[1] & (1 | 2 | 8 | 16)) === 0, `the window manager may ${motif}`);

  const places = await dialog.places();
  // The window's own area (a window manager's frame around it is the window manager's).
  const w = await windowGeometry(id);
  const screen = await screenPicture(path.join(artifactsDir(), 'management-question.png'));
  const card = [0x1c, 0x33, 0x50];
  const blue = [0x2f, 0x5f, 0x93];
  const whole = await pictureColours(screen, w);
  assert.ok(same(whole[0].rgb, card), `the dialog's colour ${whole[0].rgb}`);
  assert.ok(shareOf(whole, light) < 0.1, 'a light dialog');
  for (const button of places.buttons) {
    const inner = { x: button.x + 4, y: button.y + 4, width: button.width - 8, height: button.height - 8 };
    const fill = (await pictureColours(screen, inner))[0].rgb;
    assert.equal(same(fill, blue), button.isDefault, `${button.name} filled with ${fill}`);
  }
  const text = places.labels[0];
  const last = places.buttons.at(-1);
  const left = text.x - w.x;
  const right = w.x + w.width - (last.x + last.width);
  assert.ok(left > 0 && Math.abs(left - right) <= 1, `the text ${left} px in, the buttons ${right} px`);
  assert.ok(places.buttons.every((b) => b.y > text.y + text.height), 'the buttons under the text');
}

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
  const read = (dialog) => ({ ...dialog, press: undefined, places: undefined });
  // "İptal": nothing is tested. The dialog seen as a person sees it first.
  await kelpo.clickAsking(write, async (dialog) => {
    asked.push(read(dialog));
    await dialogLook(dialog);
    await dialog.press('İptal');
  });
  assert.equal(await kelpo.hasNoRole('status'), true, 'no test after "İptal"');
  // Enter presses the default answer, "İptal": nothing is tested either.
  await kelpo.clickAsking(write, async (dialog) => {
    asked.push(read(dialog));
    await pressKeys('Return');
  });
  assert.equal(await kelpo.hasNoRole('status'), true, 'no test after Enter');
  // "Tamam": the test runs and its answer is shown.
  await kelpo.clickAsking(write, async (dialog) => {
    asked.push(read(dialog));
    await dialog.press('Tamam');
  });
  await kelpo.findByText(/^Bağlantı kuruldu\./, { timeout: 20_000 });
  for (const dialog of asked) assert.deepEqual(dialog, read(question));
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

/** The quit dialog opened from the tray: its title shown, its answers in one row, Escape as "Vazgeç". */
async function quitDialog(size) {
  await (await trayMenu(kelpo.pid)).click('Uygulamadan çık');
  await kelpo.switchToWindow('main');
  await kelpo.waitUntilShown({ timeout: 20_000 });
  const dialog = await kelpo.findByRole('alertdialog', 'Uygulamadan çık', { timeout: 20_000 });
  assert.equal(await (await dialog.findElement({ css: 'h2' })).getText(), 'Uygulamadan çık', `${size}: the title shown`);
  const reading = await checkScreen(kelpo, `management-quit-${size}`, { regions: ['.dialog'], within: '.dialog' });
  assert.deepEqual(reading, ['Yüklenmesini bekle ve çık', 'Yine de çık', 'Vazgeç']);
  const tops = await kelpo.driver.executeScript(
    `return [...document.querySelectorAll('.dialog button')].map((b) => Math.round(b.getBoundingClientRect().top));`,
  );
  assert.equal(new Set(tops).size, 1, `${size}: the dialog's buttons in rows at ${tops}`);
  await kelpo.driver.actions().sendKeys(Key.ESCAPE).perform();
  await kelpo.waitFor(() => kelpo.hasNoRole('alertdialog', 'Uygulamadan çık'), { message: 'the dialog closed by Escape' });
  assert.ok(alive(kelpo.pid), 'still running');
}

step('the quit dialog: its buttons in one row and in a round, Escape as "Vazgeç"', () => quitDialog('1100x720'));

step('every section fits the window at its minimum of 900 × 600', async () => {
  await kelpo.driver.manage().window().setRect({ width: 900, height: 600 });
  await kelpo.waitFor(async () => (await kelpo.driver.executeScript('return innerWidth + "x" + innerHeight;')) === '900x600', {
    message: 'the window at 900 × 600',
  });
  await everySection('900x600');
  await quitDialog('900x600');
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
