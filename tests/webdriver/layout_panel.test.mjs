// The panel of the real program in its 470 × 690 window with an office's long data: the job of a
// customer whose name runs to 120 characters, a new order of the same customer, a file of 150
// characters on its way to Tolvu and one of 200 that Tolvu refuses, and the same long name in the
// Downloads folder. Every view fits, nothing moves under the pointer, Tab walks in reading order
// (also on from a click on the transfer box's summary), the path gives way to the speed, and the
// "Yeni" tag stands apart from the order number.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, Key, startKelpo, withFailureShots } from './harness/kelpo.mjs';
import { focused } from './harness/layout.mjs';
import { LONG_CUSTOMER, LONG_FILE, LONG_UPLOAD, addLongCustomer } from './harness/long-data.mjs';
import { checkScreen, nameOf } from './harness/screens.mjs';
import { light, pictureColours, shareOf } from './harness/desktop.mjs';
import { SMB_PASSWORD, SMB_USER, SmbServer } from './harness/smb-server.mjs';

const UPLOAD = '/api/desktop/workspace/object';

test('every view of the panel fits its window with long data', async (t) => {
  // The share the storage switch goes to: a private SMB server's.
  const nas = await SmbServer.start(t);
  const kelpo = await startKelpo(t, { serviceOptions: { autoConfirm: true } });
  await withFailureShots(kelpo, 'layout-panel', () => views(kelpo, nas));
});

async function views(kelpo, nas) {
  const { job, fresh } = await addLongCustomer(kelpo.service);
  await kelpo.invoke('begin_login', { differentAccount: null });
  await kelpo.waitFor(async () => (await kelpo.invoke('auth_status')).authenticated, { timeout: 30_000, message: 'the sign-in' });
  await kelpo.invoke('select_company', { tenantId: DEMO_COMPANY });
  // The share is saved with its password, so the storage switch offers to go there (without it,
  // it would open the settings in the main window).
  await kelpo.invoke('save_storage_settings', {
    input: { storage: 'tolvu', networkRoot: nas.root(), networkUser: SMB_USER, password: SMB_PASSWORD, driveLetter: 'Y', hotkey: true, openExplorer: false },
  });
  await kelpo.invoke(
    'activate_job',
    { tenantId: DEMO_COMPANY, jobId: job.id, orderNumber: job.orderNumber, customerName: job.customerName, confirmFolder: null, openExplorer: false, resume: false },
    { timeout: 60_000 },
  );
  const { folder } = await kelpo.invoke('sync_status');
  // Held on its way long enough for the job view's looks below.
  await kelpo.service.fault({ path: UPLOAD, method: 'PUT', delayMs: 120_000, count: 1 });
  writeFileSync(path.join(folder, LONG_FILE), 'taslak');
  writeFileSync(path.join(folder, LONG_UPLOAD), Buffer.alloc(256 * 1024, 7));
  const downloads = path.join(kelpo.home, 'Downloads');
  mkdirSync(path.join(downloads, 'Teklifler 2026'), { recursive: true });
  writeFileSync(path.join(downloads, LONG_FILE), Buffer.alloc(3000, 1));
  writeFileSync(path.join(downloads, 'fatura.pdf'), 'fatura');

  kelpo.startAgain();
  await kelpo.switchToWindow('panel');
  await kelpo.waitUntilShown({ timeout: 20_000 });
  assert.deepEqual(await kelpo.driver.executeScript('return [innerWidth, innerHeight];'), [470, 690]);

  // The job view: the summary shows the file on its way; the path gives way, the speed stays.
  await kelpo.findByText(LONG_CUSTOMER);
  await kelpo.findByText(/^☁ Yükleniyor$/, { timeout: 30_000 });
  await kelpo.findByRole('button', new RegExp(`^⚡ Yeni işi aktif yap Yeni ${fresh.orderNumber} · `));
  const line = await kelpo.driver.executeScript(`
    const summary = document.querySelector('details.sync-mini > summary').getBoundingClientRect();
    const file = document.querySelector('.sync-file');
    const speed = document.querySelector('.sync-speed').getBoundingClientRect();
    return { cut: file.scrollWidth > file.clientWidth, speedInside: speed.left >= file.getBoundingClientRect().right && speed.right <= summary.right };`);
  assert.deepEqual(line, { cut: true, speedInside: true });
  const reading = await checkScreen(kelpo, 'panel-job');
  assert.deepEqual(reading.slice(0, 3), ['Kapat (Esc)', 'Değiştir', 'Ayarlar']);
  assert.match(reading[3], /^☁ Yükleniyor 1 bekleyen · 1 hata /);

  // A click on the summary opens the box; Tab goes on into it and Shift+Tab comes back.
  await kelpo.click(await kelpo.driver.findElement({ css: 'details.sync-mini > summary' }));
  await kelpo.findByRole('button', 'Yüklemeyi duraklat');
  await kelpo.driver.actions().sendKeys(Key.TAB).perform();
  assert.equal(nameOf(await focused(kelpo)), 'Yüklemeyi duraklat');
  await kelpo.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  assert.match(nameOf(await focused(kelpo)), /^☁ Yükleniyor/);
  await kelpo.findByText(LONG_FILE);
  await checkScreen(kelpo, 'panel-job-open');

  // The job picker with three pages of orders; the new order's tag stands apart from its number.
  await kelpo.click(await kelpo.findByRole('button', 'İş Değiştir'));
  await kelpo.findByRole('button', new RegExp(`^${fresh.orderNumber}\\b`), { timeout: 20_000 });
  for (let page = 2; page <= 3; page += 1) {
    const rows = (await kelpo.findAllByRole('button', /^(SP|SİP)-/)).length;
    await kelpo.click(await kelpo.findByRole('button', 'Daha fazla iş yükle'));
    await kelpo.waitFor(async () => (await kelpo.findAllByRole('button', /^(SP|SİP)-/)).length > rows, { message: `page ${page}` });
  }
  const tag = await kelpo.driver.executeScript(`
    const tag = document.querySelector('.pick-row .new-tag');
    const number = tag.previousElementSibling.getBoundingClientRect();
    return { text: tag.textContent, gap: Math.round(tag.getBoundingClientRect().left - number.right) >= 3 };`);
  assert.deepEqual(tag, { text: ' Yeni', gap: true });
  await checkScreen(kelpo, 'panel-jobs');
  await kelpo.click(await kelpo.findByRole('button', 'Vazgeç'));

  await kelpo.click(await kelpo.findByRole('button', 'Arşivde ara'));
  await kelpo.findByText('ARŞİVDE ARA · TAMAMLANAN İŞLER');
  await kelpo.findAllByRole('button', /^(SP|SİP)-/, { timeout: 20_000 });
  await checkScreen(kelpo, 'panel-archive');
  await kelpo.click(await kelpo.findByRole('button', 'Geri'));

  await kelpo.click(await kelpo.findByRole('button', 'Değiştir'));
  await kelpo.findByText('DEPOLAMA: AĞ KLASÖRÜ');
  await kelpo.findByRole('button', /^(Geç|Bekle ve geç)$/, { timeout: 20_000 });
  await checkScreen(kelpo, 'panel-mode');
  await kelpo.click(await kelpo.findByRole('button', 'Vazgeç'));

  // The Downloads folder: the long name is cut, its size stays; the target path wraps at words.
  await kelpo.click(await kelpo.findByRole('button', '⤓ İndirilenleri aktif işe taşı'));
  await kelpo.findByRole('checkbox', 'Tümünü seç', { timeout: 20_000 });
  const small = await kelpo.driver.executeScript(
    `return [...document.querySelectorAll('.panel-page .small')].map((e) => getComputedStyle(e).wordBreak + ' ' + getComputedStyle(e).overflowWrap);`,
  );
  assert.ok(small.length > 0 && small.every((s) => s === 'normal anywhere'), JSON.stringify(small));
  // The check boxes in the panel's dark look, as drawn: a ticked one the theme's blue, the others
  // the fields' dark fill, none of them light.
  await kelpo.click(await kelpo.findByRole('checkbox', /^fatura\.pdf/));
  const boxes = await kelpo.driver.executeScript(
    `return [...document.querySelectorAll('.panel-page input[type=checkbox]')].map((b) => {
       const r = b.getBoundingClientRect();
       return { checked: b.checked, x: Math.round(r.left) + 3, y: Math.round(r.top) + 3, width: Math.round(r.width) - 6, height: Math.round(r.height) - 6 };
     });`,
  );
  const picture = await kelpo.screenshot('panel-downloads-ticked');
  assert.deepEqual(boxes.map((b) => b.checked), [false, true, false, false], 'one ticked: fatura.pdf');
  for (const box of boxes) {
    const colours = await pictureColours(picture, box);
    const want = box.checked ? [0x2f, 0x5f, 0x93] : [0x12, 0x23, 0x3a];
    assert.ok(colours[0].rgb.every((v, i) => Math.abs(v - want[i]) <= 2), `a ${box.checked ? '' : 'clear '}box drawn ${colours[0].rgb}`);
    assert.ok(box.checked || shareOf(colours, light) === 0, 'a light clear box');
  }
  await kelpo.click(await kelpo.findByRole('checkbox', /^fatura\.pdf/));
  await checkScreen(kelpo, 'panel-downloads');
  await kelpo.click(await kelpo.findByRole('button', 'Geri'));
}
