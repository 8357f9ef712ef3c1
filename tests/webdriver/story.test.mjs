// One person's day with the real program, start to end, through its own windows: the first start
// signed out, the browser sign-in with its code, the company, the local cache, a job, files that
// reach the store, a conflict, the panel by its hotkey, a job switch, an old order opened
// read-only, quitting with files still on their way, the next start, and signing out with the
// files deleted. Every step is checked from outside the program too: the dev service's request
// log and objects (through another computer of the company), the job folder, the drive table, the
// data folder, the tray menu on the session bus and the desktop keyring. A failing step keeps
// pictures of the windows and of the whole screen under the build folder.

import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { DEMO_COMPANY, DevService, FIRST_CUSTOMER, artifactsDir, startKelpo } from './harness/kelpo.mjs';
import { keyringItems, pressKeys, screenPicture, trayMenu } from './harness/desktop.mjs';
import { OtherComputer } from './harness/other-computer.mjs';
import { activateJob, chooseCompany, chooseLocalCache, signIn } from './harness/wizard.mjs';
import { alive, poll } from './harness/processes.mjs';

const TOKEN_TARGET = 'KelpoDesktop/refresh-token';
const UPLOAD = '/api/desktop/workspace/object';
const CUSTOMER_CODE = 'Çınar-01';
// Two open orders the user works on, and a completed one of last year in the archive.
const JOB_A = { orderNumber: 'SP-2026-7001', orderYear: 2026, status: 'Processing' };
const JOB_B = { orderNumber: 'SP-2026-7002', orderYear: 2026, status: 'Processing' };
const OLD = { orderNumber: 'SP-2025-6001', orderYear: 2025, status: 'Completed' };
const prefixOf = (order) => `Müşteriler/${CUSTOMER_CODE}/${order.orderYear}/${order.orderNumber}/`;

const wait = (check, message, timeout = 30_000) => poll(check, { timeout, interval: 200, message });
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));
const bytes = (size, fill) => Buffer.alloc(size, fill);

/** The pictures of a failed step: each window that is shown, and the whole screen. */
async function keepPictures(kelpo, name) {
  const saved = [];
  try {
    saved.push(await screenPicture(path.join(artifactsDir(), `${name}-screen.png`)));
  } catch {
    // no screen to take
  }
  for (const label of ['main', 'panel']) {
    try {
      // A program that no longer answers must not keep the failure itself from being reported.
      saved.push(
        await within(15_000, async () => {
          await kelpo.switchToWindow(label, { timeout: 2_000 });
          return kelpo.screenshot(`${name}-${label}`);
        }),
      );
    } catch {
      // hidden, gone or not answering
    }
  }
  try {
    saved.push(...kelpo.keepLogs(name));
  } catch {
    // no logs to keep
  }
  return saved;
}

/** What `body` gives, or a failure once `ms` have passed without an answer. */
function within(ms, body) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms`)), ms);
  });
  return Promise.race([body(), late]).finally(() => clearTimeout(timer));
}

test('a day with Kelpo Desktop, from the first start to signing out', async (t) => {
  const service = await DevService.start();
  t.after(() => service.stop());
  let kelpo;
  const started = Date.now();
  const step = async (name, body) => {
    t.diagnostic(`step: ${name}`);
    // Also as it happens, so that a run cut off by its time limit shows how far it came.
    process.stderr.write(`[${((Date.now() - started) / 1000).toFixed(1)} s] step: ${name}\n`);
    try {
      await body();
    } catch (error) {
      const pictures = kelpo ? await keepPictures(kelpo, name.replace(/\W+/g, '-')) : [];
      error.message += `\n(step "${name}"; pictures: ${pictures.join(', ') || 'none'})`;
      throw error;
    }
  };

  // The office's order book: two open orders of one customer, and last year's finished one whose
  // files a colleague stored in Tolvu.
  for (const order of [JOB_A, JOB_B, OLD])
    Object.assign(order, await service.addOrder(DEMO_COMPANY, { customerId: FIRST_CUSTOMER, customerCode: CUSTOMER_CODE, ...order }));
  const colleague = await OtherComputer.signIn(service, DEMO_COMPANY);
  await colleague.upload(`${prefixOf(OLD)}Teslim/rapor.pdf`, 'geçen yılın raporu');
  await service.clearRequests();

  kelpo = await startKelpo(t, { service, keepUserFolder: true });
  const userFolder = kelpo.userFolder;
  t.after(() => rmSync(userFolder, { recursive: true, force: true }));
  const home = kelpo.home;
  const dataDir = kelpo.dataDir;
  const cache = path.join(dataDir, 'cache', DEMO_COMPANY);
  const folderOf = (order) => path.join(cache, prefixOf(order));
  const driveY = path.join(home, '.local/share/kelpo-drives/Y');
  const pid = kelpo.pid;

  await step('first start: signed out', async () => {
    await kelpo.waitUntilShown({ timeout: 30_000 });
    await kelpo.findByRole('heading', 'Kelpo hesabınızla giriş yapın');
    assert.deepEqual(await keyringItems(TOKEN_TARGET), [], 'a first start has no stored sign-in');
    const tray = await trayMenu(pid);
    assert.ok(!tray || tray.status !== 'Active', 'the tray icon is hidden while nobody is signed in');
  });

  await step('sign in with the code', async () => {
    // The code the browser shows must be the one in the window (signIn compares them).
    await signIn(kelpo, {
      beforeConfirm: async () => assert.deepEqual(await keyringItems(TOKEN_TARGET), [], 'nothing stored before the confirmation'),
    });
    assert.equal((await keyringItems(TOKEN_TARGET)).length, 1, 'the refresh token is in the keyring');
    const exchanged = (await service.requests()).filter((r) => r.path === '/desktop/pairings/exchange' && r.status === 200);
    assert.equal(exchanged.length, 1);
    const tray = await wait(async () => {
      const menu = await trayMenu(pid);
      return menu?.status === 'Active' && menu;
    }, 'the tray icon to show');
    assert.ok(tray.labels.includes('Çıkış yap'), JSON.stringify(tray.labels));
  });

  await step('choose the company', async () => {
    await chooseCompany(kelpo, DEMO_COMPANY);
    assert.ok((await service.count('GET', `/desktop/access/${DEMO_COMPANY}`)) >= 1, 'the company access was confirmed');
    assert.equal(readJson(path.join(dataDir, 'resume.json')).company.tenantId, DEMO_COMPANY);
  });

  await step('keep job files in the local cache', async () => {
    await chooseLocalCache(kelpo);
    const settings = readJson(path.join(dataDir, 'settings.json'));
    assert.equal(settings.storage, 'tolvu');
    assert.equal(settings.storageChosen, true);
  });

  await step('make an order the active job', async () => {
    await activateJob(kelpo, JOB_A.orderNumber);
    await wait(() => existsSync(path.join(folderOf(JOB_A), '01 - Gelen Dosyalar')), 'the job folder', 60_000);
    await wait(() => existsSync(driveY) && realpathSync(driveY) === realpathSync(folderOf(JOB_A)), 'Y: on the job folder');
    // The resume record names the job, and the drive once it is mapped.
    await wait(() => {
      const resume = readJson(path.join(dataDir, 'resume.json'));
      return resume.job?.id === JOB_A.id && resume.drive === 'Y';
    }, 'the resume record to name the job and its drive');
    const tray = await wait(async () => {
      const menu = await trayMenu(pid);
      return menu?.labels.includes(`Aktif iş: ${JOB_A.orderNumber}`) && menu;
    }, 'the tray menu to name the job');
    assert.ok(tray.labels.includes('Aktif İş Kontrolü (Ctrl+Alt+Y)'));
    // The file manager shows the drive under the job's label, and its folder menus carry the
    // program's entries.
    const bookmarks = path.join(home, '.config/gtk-3.0/bookmarks');
    await wait(
      () => existsSync(bookmarks) && readFileSync(bookmarks, 'utf8').includes(`file://${driveY} Kelpo – ${JOB_A.orderNumber}\n`),
      "the drive's bookmark",
    );
    const serviceMenu = path.join(home, '.local/share/kio/servicemenus/kelpo.desktop');
    await wait(() => existsSync(serviceMenu), "the file managers' submenu");
    assert.match(readFileSync(serviceMenu, 'utf8'), /^Name=İş seç$/m);
    assert.ok(existsSync(path.join(home, '.local/share/nautilus/scripts/Kelpo/İndirilenleri aktif işe taşı')));
  });

  await step('files saved in the job folder reach the store', async () => {
    const folder = folderOf(JOB_A);
    writeFileSync(path.join(folder, 'Teklif.pdf'), 'ilk teklif');
    mkdirSync(path.join(folder, 'Çizimler'), { recursive: true });
    writeFileSync(path.join(folder, 'Çizimler', 'kapak.ai'), bytes(40_000, 3));
    await wait(async () => {
      const keys = (await colleague.list(prefixOf(JOB_A))).map((o) => o.path);
      return keys.includes(`${prefixOf(JOB_A)}Teklif.pdf`) && keys.includes(`${prefixOf(JOB_A)}Çizimler/kapak.ai`);
    }, 'both files in Tolvu', 60_000);
    assert.equal((await colleague.download(`${prefixOf(JOB_A)}Teklif.pdf`)).toString(), 'ilk teklif');
    // The engine's records reach the disk through its journal first, folded into the state file later.
    await wait(
      () =>
        existsSync(path.join(cache, `${JOB_A.id}.v2.state.json`)) ||
        existsSync(path.join(cache, `${JOB_A.id}.v2.state.journal`)),
      'the job to have its sync records on disk',
    );
  });

  await step('a file changed on both sides becomes a conflict copy on the sync screen', async () => {
    const key = `${prefixOf(JOB_A)}Teklif.pdf`;
    const [stored] = (await colleague.list(key)).filter((o) => o.path === key);
    // Both at once: this computer's edit is still settling when the colleague's version lands.
    writeFileSync(path.join(folderOf(JOB_A), 'Teklif.pdf'), 'benim düzeltmem');
    await colleague.upload(key, 'meslektaşın düzeltmesi', { etag: stored.etag });
    const copy = await wait(
      () => readdirSync(folderOf(JOB_A)).find((name) => name.startsWith('Teklif (çakışma – ')),
      'a conflict copy beside the file',
      60_000,
    );
    assert.equal(readFileSync(path.join(folderOf(JOB_A), copy), 'utf8'), 'benim düzeltmem');
    await wait(
      () => readFileSync(path.join(folderOf(JOB_A), 'Teklif.pdf'), 'utf8') === 'meslektaşın düzeltmesi',
      "the colleague's version in the file",
    );
    assert.equal((await colleague.download(key)).toString(), 'meslektaşın düzeltmesi', "Tolvu keeps the colleague's version");
    // The copy is a file of its own, so it goes to Tolvu too.
    await wait(async () => (await colleague.list(`${prefixOf(JOB_A)}${copy}`)).length === 1, 'the conflict copy in Tolvu', 60_000);
    await kelpo.switchToWindow('main');
    await kelpo.click(await kelpo.findByRole('button', /Eşitleme$/, { timeout: 20_000 }));
    await kelpo.findByText(/Tolvu'da değişen dosyalar için çakışma oluştu/, { timeout: 20_000 });
    await kelpo.findByText(new RegExp(`Teklif\\.pdf → ${copy.replace(/[.()]/g, '\\$&')}`));

  });

  await step('the panel by Ctrl+Alt+Y shows the upload, then the job is switched', async () => {
    // The store answers this upload slowly, so it is still on its way when the panel opens.
    await service.fault({ path: UPLOAD, method: 'PUT', delayMs: 15_000, count: 1 });
    writeFileSync(path.join(folderOf(JOB_A), 'Sunum.pptx'), bytes(256 * 1024, 9));
    await pressKeys('ctrl+alt+y');
    await kelpo.switchToWindow('panel');
    await kelpo.waitUntilShown({ timeout: 20_000 });
    await kelpo.findByText(JOB_A.orderNumber);
    await kelpo.findByText(/^☁ Yükleniyor$/, { timeout: 30_000 });
    await kelpo.findByText('Sunum.pptx');

    await kelpo.click(await kelpo.findByRole('button', 'İş Değiştir'));
    await kelpo.click(await kelpo.findByRole('button', new RegExp(`^${JOB_B.orderNumber}`)));
    await wait(() => readJson(path.join(dataDir, 'resume.json')).job?.id === JOB_B.id, 'the second job in the resume record', 60_000);
    await wait(() => realpathSync(driveY) === realpathSync(folderOf(JOB_B)), 'Y: on the second job');
    // The first job goes on in the background: its slow upload still arrives.
    await wait(
      async () => (await colleague.list(`${prefixOf(JOB_A)}Sunum.pptx`)).length === 1,
      'the first job to finish its upload in the background',
      60_000,
    );
    await kelpo.findByText(/Arka plandaki işler 0 bekleyen · 1 tamamlanan/, { timeout: 20_000 });

    // A left click on the tray icon hides the panel, the next one brings it back.
    await (await trayMenu(pid)).activate();
    await kelpo.waitFor(() => kelpo.driver.executeScript('return document.visibilityState === "hidden";'), {
      message: 'the panel to hide',
    });
    await (await trayMenu(pid)).activate();
    await kelpo.waitUntilShown({ timeout: 20_000 });
    await kelpo.findByText(JOB_B.orderNumber);
  });

  await step('an old order opens read-only', async () => {
    await kelpo.click(await kelpo.findByRole('button', 'Arşivde ara'));
    await kelpo.type(await kelpo.findByRole('searchbox'), OLD.orderNumber);
    await kelpo.click(await kelpo.findByRole('button', new RegExp(`^${OLD.orderNumber}`), { timeout: 20_000 }));
    await kelpo.findByText(/^Klasör dosya yöneticisinde açıldı \(1 dosya indirildi\)\./, { timeout: 60_000 });
    const report = path.join(folderOf(OLD), 'Teslim', 'rapor.pdf');
    assert.equal(readFileSync(report, 'utf8'), 'geçen yılın raporu');
    assert.equal(statSync(report).mode & 0o222, 0, 'the archive copy cannot be written');
    assert.ok(kelpo.openedUrls().some((u) => u.includes(OLD.orderNumber)), JSON.stringify(kelpo.openedUrls()));
    // Opening it changed nothing of the active job.
    assert.equal(readJson(path.join(dataDir, 'resume.json')).job.id, JOB_B.id);
    await kelpo.click(await kelpo.findByRole('button', 'Geri'));
  });

  await step('quitting with files waiting: first "Vazgeç", then wait for the upload', async () => {
    // The upload is held long enough for both questions below, however slow the machine.
    const putsBefore = await service.count('PUT', UPLOAD);
    await service.fault({ path: UPLOAD, method: 'PUT', delayMs: 40_000, count: 1 });
    writeFileSync(path.join(folderOf(JOB_B), 'Son.docx'), 'son hali');
    // The quit asks only about files the engine knows are on their way: a quit asked for before
    // the engine has seen the new file ends the program without a question.
    await wait(async () => (await service.count('PUT', UPLOAD)) > putsBefore, 'the upload of Son.docx to begin', 60_000);
    const quitDialog = async () => {
      await (await trayMenu(pid)).click('Uygulamadan çık');
      await kelpo.switchToWindow('main');
      await kelpo.waitUntilShown({ timeout: 20_000 });
      return kelpo.findByRole('alertdialog', 'Uygulamadan çık', { timeout: 20_000 });
    };
    await quitDialog();
    await kelpo.click(await kelpo.findByRole('button', 'Vazgeç'));
    await kelpo.waitFor(() => kelpo.hasNoRole('alertdialog', 'Uygulamadan çık'), { message: 'the dialog to close' });
    assert.ok(alive(pid), 'the program is still running after "Vazgeç"');

    await quitDialog();
    await kelpo.click(await kelpo.findByRole('button', 'Yüklenmesini bekle ve çık'));
    await wait(() => !alive(pid), 'the program to end once the upload is done', 90_000);
    assert.equal((await colleague.download(`${prefixOf(JOB_B)}Son.docx`))?.toString(), 'son hali');
    await kelpo.stop();
  });

  await step('the next start resumes the job', async () => {
    await service.clearRequests();
    // With the accessibility bridge: the sign-out's question is read as a screen reader reads it.
    kelpo = await startKelpo(t, { service, userFolder, env: { NO_AT_BRIDGE: null } });
    const again = kelpo.pid;
    // A normal start with set-up complete opens the panel on the remembered job.
    await kelpo.switchToWindow('panel');
    await kelpo.waitUntilShown({ timeout: 60_000 });
    await kelpo.findByText(JOB_B.orderNumber, { timeout: 30_000 });
    assert.ok((await service.count('POST', '/desktop/token/refresh')) >= 1, 'the stored sign-in was used');
    await wait(() => realpathSync(driveY) === realpathSync(folderOf(JOB_B)), 'Y: on the job again');
    writeFileSync(path.join(folderOf(JOB_B), 'Yarın.txt'), 'devam');
    await wait(async () => (await colleague.list(`${prefixOf(JOB_B)}Yarın.txt`)).length === 1, 'the job to sync again', 60_000);
    const tray = await trayMenu(again);
    assert.ok(tray.labels.includes(`Aktif iş: ${JOB_B.orderNumber}`), JSON.stringify(tray.labels));
  });

  await step('signing out with the files deleted leaves no job file and no secret', async () => {
    const pidNow = kelpo.pid;
    const drives = path.join(home, '.local/share/kelpo-drives/drives.json');
    await (await trayMenu(pidNow)).click('Çıkış yap');
    await kelpo.switchToWindow('main');
    await kelpo.waitUntilShown({ timeout: 20_000 });
    // The account section's card: "Çıkış yap" first opens the confirmation with the check box.
    await kelpo.click(await kelpo.findByRole('button', 'Çıkış yap', { timeout: 20_000 }));
    await kelpo.click(await kelpo.findByRole('checkbox', 'Bu bilgisayardaki iş dosyalarını da sil'));
    await kelpo.clickAsking(await kelpo.findByRole('button', 'Çıkış yap'), async (question) => {
      assert.match(question.message, /^Bu bilgisayardaki tüm Kelpo iş dosyaları silinecek\./);
      await question.press('Tamam');
    });
    await kelpo.findByRole('heading', 'Kelpo hesabınızla giriş yapın', { timeout: 30_000 });

    assert.deepEqual(await keyringItems(TOKEN_TARGET), [], 'no secret left in the keyring');
    assert.ok((await service.count('POST', '/desktop/token/revoke')) >= 1, 'the session was ended at the service');
    assert.ok(kelpo.openedUrls().some((u) => u === `${service.baseUrl}/desktop/signout`), JSON.stringify(kelpo.openedUrls()));
    const cacheDir = path.join(dataDir, 'cache');
    const left = existsSync(cacheDir) ? readdirSync(cacheDir, { recursive: true }) : [];
    assert.deepEqual(left, [], 'no job file, state file or journal left in the local cache');
    assert.ok(!existsSync(path.join(dataDir, 'resume.json')), 'no resume record');
    assert.throws(() => lstatSync(driveY), /ENOENT/, 'Y: is released');
    assert.ok(!Object.hasOwn(existsSync(drives) ? readJson(drives) : {}, 'Y'), 'no Y: in the drive table');
    // Nothing of the job is left on the desktop: the drive's bookmark and the file managers'
    // submenu go with the sign-in.
    const bookmarks = path.join(home, '.config/gtk-3.0/bookmarks');
    assert.ok(!existsSync(bookmarks) || !readFileSync(bookmarks, 'utf8').includes(`file://${driveY} `), "no bookmark of Y:");
    const menus = ['.local/share/kio/servicemenus/kelpo.desktop', '.local/share/nautilus/scripts/Kelpo'];
    const nemo = path.join(home, '.local/share/nemo/actions');
    await wait(
      () => menus.every((m) => !existsSync(path.join(home, m))) && (!existsSync(nemo) || readdirSync(nemo).length === 0),
      "the file managers' submenu to go",
    );
    const tray = await wait(async () => {
      const menu = await trayMenu(pidNow);
      return menu?.status !== 'Active' && menu?.labels.includes('Giriş yap') && menu;
    }, 'the tray to show nobody signed in');
    assert.equal(tray.title, 'Kelpo – oturum yok');
  });
});
