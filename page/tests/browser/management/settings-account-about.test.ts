// The settings, account and about screens in Chromium.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { storage_view } from '../../../src/test/replies';
import {
  asked,
  fail,
  finish,
  management_native,
  SECTIONS,
  serious_violations,
  show,
  start,
  type Screens,
} from './service';

describe('settings screen', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  const box = (page: Page) =>
    page.getByRole('checkbox', { name: 'Oturum açılışında başlat (tepside, panel açılmadan)' });

  it.each([
    [true, true],
    [false, false],
  ])('shows autostart %s as read', async (value, checked) => {
    const native = management_native({ get_autostart: value });
    const o = await show(s, native, { startSection: 'settings' });
    await o.page.getByRole('heading', { level: 1, name: 'Ayarlar' }).waitFor();
    await o.page.getByText('Depolama, sürücü harfi ve kısayollar bu bilgisayar için geçerlidir.').waitFor();
    await box(o.page).waitFor();
    expect(await box(o.page).isChecked()).toBe(checked);
    expect(await o.page.getByRole('region', { name: 'Uygulama' }).getAttribute('class')).toBe('card settings-width');
  });

  it('hides the autostart card when the setting cannot be read', async () => {
    const native = management_native({ get_autostart: fail('Ayar okunamadı.') });
    const o = await show(s, native, { startSection: 'settings' });
    await expect.poll(() => o.calls.some((c) => c.cmd === 'get_autostart')).toBe(true);
    await o.page.getByRole('button', { name: 'Ayarları kaydet' }).waitFor();
    expect(await o.page.getByRole('heading', { name: 'Uygulama' }).count()).toBe(0);
  });

  it('writes autostart; a refused write keeps the box and shows why', async () => {
    const native = management_native();
    const o = await show(s, native, { startSection: 'settings' });
    // The box follows the setting once written, not the click itself.
    await box(o.page).click();
    await expect.poll(() => box(o.page).isChecked()).toBe(false);
    expect(native.calls_of('set_autostart')).toEqual([{ enabled: false }]);
    for (const text of ['Ayar konumu bulunamadı.', 'Ayar kaydedilemedi.']) {
      native.fail('set_autostart', text);
      await box(o.page).click();
      await expect
        .poll(() => o.page.getByRole('region', { name: 'Uygulama' }).getByRole('alert').textContent())
        .toBe(text);
      expect(await box(o.page).isChecked()).toBe(false);
    }
    native.restore('set_autostart');
    await box(o.page).click();
    await expect.poll(() => box(o.page).isChecked()).toBe(true);
    expect(await o.page.getByRole('alert').count()).toBe(0);
    expect(o.calls.filter((c) => c.cmd === 'set_autostart').map((c) => c.args.enabled)).toEqual([
      false,
      true,
      true,
      true,
    ]);
  });

  it('reloads the sections and then the set-up state after a save, and shows the new mode’s menu', async () => {
    const native = management_native();
    const o = await show(s, native, { startSection: 'settings' });
    await o.page.getByRole('button', { name: 'Ayarları kaydet' }).waitFor();
    await expect.poll(() => o.calls.filter((c) => c.cmd === 'shell_sections').length).toBe(1);
    native.reply(
      'shell_sections',
      SECTIONS.filter((x) => x.id !== 'sync'),
    );
    native.reply('save_storage_settings', storage_view());
    await o.page.getByRole('button', { name: 'Ayarları kaydet' }).click();
    await expect.poll(() => asked(o.page)).toContainEqual(['settled', null]);
    const after = o.calls.map((c) => c.cmd).filter((c) => c === 'save_storage_settings' || c === 'shell_sections');
    expect(after.slice(0, 3)).toEqual(['shell_sections', 'save_storage_settings', 'shell_sections']);
    await expect.poll(() => o.page.getByRole('navigation', { name: 'Bölümler' }).getByRole('button').count()).toBe(5);
  });
});

describe('account screen', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  it('shows the user and company, and starts a sign-in with another account', async () => {
    const o = await show(s, management_native(), { startSection: 'account' });
    const user = o.page.getByRole('region', { name: 'Kullanıcı' });
    expect(await user.textContent()).toBe('KULLANICIayse@deniz.example' + 'Farklı hesapla giriş yap');
    const company = o.page.getByRole('region', { name: 'Firma', exact: true });
    expect(await company.locator('.big').textContent()).toBe('Deniz Ambalaj Sanayi ve Ticaret A.Ş.');
    await company.getByText('Firmayı değiştirirseniz yeni firmada aktif iş seçmeniz gerekir.').waitFor();
    await user.getByRole('button', { name: 'Farklı hesapla giriş yap' }).click();
    expect(await asked(o.page)).toEqual([['signIn', true]]);
  });

  it('chooses another company and reloads the set-up state', async () => {
    const o = await show(s, management_native(), { startSection: 'account' });
    const picker = o.page.getByRole('region', { name: 'Firma seçimi' });
    await picker.getByRole('combobox').selectOption('t2');
    await picker.getByRole('button', { name: 'Firmayı seç' }).click();
    await expect
      .poll(() => asked(o.page))
      .toEqual([
        ['company', { tenantId: 't2', tenantName: 'Bora Matbaa' }],
        ['settled', null],
      ]);
  });

  it('signs out after the confirmation, with or without the files; "Vazgeç" clears the box', async () => {
    const o = await show(s, management_native(), { startSection: 'account' });
    const session = o.page.getByRole('region', { name: 'Oturum' });
    await session.getByRole('button', { name: 'Çıkış yap' }).click();
    expect(await session.locator('p').nth(1).textContent()).toBe(
      'Çıkışta kayıtlı oturum silinir, Y: bağlantısı ve etiketi kaldırılır ve tarayıcıdaki Kelpo oturumu kapatılır.',
    );
    const files = session.getByRole('checkbox', { name: 'Bu bilgisayardaki iş dosyalarını da sil' });
    await files.check();
    await session.getByRole('button', { name: 'Vazgeç' }).click();
    await session.getByRole('button', { name: 'Çıkış yap' }).click();
    expect(await files.isChecked()).toBe(false);
    await session.getByRole('button', { name: 'Çıkış yap' }).click();
    await files.check();
    await session.getByRole('button', { name: 'Çıkış yap' }).click();
    expect(await asked(o.page)).toEqual([
      ['signOut', false],
      ['signOut', true],
    ]);
  });

  it('disables its buttons while busy and shows "—" without a company name', async () => {
    const o = await show(s, management_native(), {
      startSection: 'account',
      busy: true,
      company: { tenantId: 't1', tenantName: '' },
    });
    await o.page.getByRole('heading', { level: 1, name: 'Hesap' }).waitFor();
    expect(await o.page.getByRole('region', { name: 'Firma', exact: true }).locator('.big').textContent()).toBe('—');
    expect(await o.page.getByRole('button', { name: 'Farklı hesapla giriş yap' }).isDisabled()).toBe(true);
    expect(await o.page.getByRole('button', { name: 'Çıkış yap' }).isDisabled()).toBe(true);
  });
});

describe('about screen', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  const versionCard = (page: Page) => page.getByRole('region', { name: 'Sürüm' });

  it('shows the version and the release notes, newest first, as text', async () => {
    const o = await show(s, management_native(), { startSection: 'about' });
    await expect.poll(() => versionCard(o.page).locator('.big').textContent()).toBe('Kelpo Desktop 0.1.7');
    const notes = o.page.getByRole('region', { name: 'Değişiklik notları' });
    expect(await notes.getAttribute('class')).toBe('card changelog');
    expect(await notes.locator('.eyebrow').textContent()).toBe('DEĞİŞİKLİK NOTLARI');
    expect(await notes.getByRole('heading', { level: 4 }).allTextContents()).toEqual([
      '0.1.7 — 5 Kasım 2026',
      '0.1.6 — 28 Ekim 2026',
      '0.1.5 — 28 Ekim 2026',
      '0.1.4',
      '0.1.3',
      '0.1.2',
      '0.1.1',
    ]);
    const counts = await notes
      .getByRole('list')
      .evaluateAll((lists) => lists.map((l) => l.querySelectorAll('li').length));
    expect(counts).toEqual([1, 1, 5, 1, 1, 1, 1]);
    const items = await notes.getByRole('listitem').allTextContents();
    expect(items.slice(-2)).toEqual([
      'Aktif İş Kontrolü paneli (Ctrl+Alt+Y), ağ klasörü modu, yeni klasör düzeni, İndirilenleri aktif işe taşı, simge yenileme.',
      'Kelpo logosu (uygulama, pencere, kurulum sihirbazı, Başlat menüsü ve tepsi simgesi).',
    ]);
    expect(await notes.textContent()).not.toContain('Değişiklik notları');
  });

  it('checks: "Denetleniyor…" while asking, then the current-version line', async () => {
    const native = management_native();
    native.hold('check_update');
    const o = await show(s, native, { startSection: 'about' });
    await versionCard(o.page).getByRole('button', { name: 'Güncellemeleri denetle' }).click();
    const checking = versionCard(o.page).getByRole('button', { name: 'Denetleniyor…' });
    await checking.waitFor();
    expect(await checking.isDisabled()).toBe(true);
    expect(await versionCard(o.page).getByText('Güncel sürümü kullanıyorsunuz.').count()).toBe(0);
    native.release();
    await versionCard(o.page).getByRole('status').filter({ hasText: 'Güncel sürümü kullanıyorsunuz.' }).waitFor();
    expect(await versionCard(o.page).getByRole('button', { name: 'Güncellemeleri denetle' }).isEnabled()).toBe(true);
  });

  it('replaces the check by the install button when a check finds a release, notes shown literally', async () => {
    const native = management_native({
      check_update: { version: '0.1.8', notes: 'Yeni <b>özellik</b> & <img src=x onerror=alert(1)>' },
    });
    const o = await show(s, native, { startSection: 'about' });
    await versionCard(o.page).getByRole('button', { name: 'Güncellemeleri denetle' }).click();
    const install = versionCard(o.page).getByRole('button', { name: 'Şimdi güncelle ve yeniden başlat' });
    await install.waitFor();
    expect(await versionCard(o.page).getByRole('status').textContent()).toBe('Yeni sürüm hazır: 0.1.8');
    expect(await versionCard(o.page).locator('p.muted').textContent()).toBe(
      'Yeni <b>özellik</b> & <img src=x onerror=alert(1)>',
    );
    expect(await versionCard(o.page).locator('img, b').count()).toBe(0);
    expect(await versionCard(o.page).getByRole('button', { name: 'Güncellemeleri denetle' }).count()).toBe(0);
    expect(await serious_violations(o.page)).toEqual([]);

    await install.click();
    const installing = versionCard(o.page).getByRole('button', { name: 'Güncelleniyor…' });
    await installing.waitFor();
    expect(await installing.isDisabled()).toBe(true);
  });

  it('shows a pending release at once, without notes when it has none', async () => {
    const native = management_native({ pending_update: { version: '0.1.9', notes: null } });
    const o = await show(s, native, { startSection: 'about' });
    await versionCard(o.page).getByRole('button', { name: 'Şimdi güncelle ve yeniden başlat' }).waitFor();
    expect(await versionCard(o.page).locator('p.muted').count()).toBe(0);
  });

  it.each(['Güncelleme kontrolü hazırlanamadı.', 'Güncelleme denetlenemedi.'])(
    'shows the check failure "%s"',
    async (text) => {
      const native = management_native({ check_update: fail(text) });
      const o = await show(s, native, { startSection: 'about' });
      await versionCard(o.page).getByRole('button', { name: 'Güncellemeleri denetle' }).click();
      await expect.poll(() => versionCard(o.page).getByRole('alert').textContent()).toBe(text);
      expect(await versionCard(o.page).getByText('Güncel sürümü kullanıyorsunuz.').count()).toBe(0);
      expect(await versionCard(o.page).getByRole('button', { name: 'Güncellemeleri denetle' }).isEnabled()).toBe(true);
    },
  );

  it.each([
    'Aktif veya arka plandaki işlerin yüklemeleri/kontrolleri tamamlanmadı. Panelden sorunları giderip yüklemeler bitince güncelleyin.',
    'Bekleyen güncelleme yok.',
    'Güncelleme indirilemedi veya imzası doğrulanamadı; kurulmadı.',
    'Güncelleme kurulamadı.',
  ])('shows the install failure "%s" and offers the button again', async (text) => {
    const native = management_native({
      pending_update: { version: '0.1.8', notes: 'Düzeltmeler.' },
      install_update: fail(text),
    });
    const o = await show(s, native, { startSection: 'about' });
    await versionCard(o.page).getByRole('button', { name: 'Şimdi güncelle ve yeniden başlat' }).click();
    await expect.poll(() => versionCard(o.page).getByRole('alert').textContent()).toBe(text);
    expect(
      await versionCard(o.page).getByRole('button', { name: 'Şimdi güncelle ve yeniden başlat' }).isEnabled(),
    ).toBe(true);
  });

  it('shows no failure when the pending update cannot be read', async () => {
    const native = management_native({ pending_update: fail('Okunamadı.') });
    const o = await show(s, native, { startSection: 'about' });
    await expect.poll(() => o.calls.some((c) => c.cmd === 'pending_update')).toBe(true);
    await versionCard(o.page).getByRole('button', { name: 'Güncellemeleri denetle' }).waitFor();
    expect(await versionCard(o.page).getByRole('alert').count()).toBe(0);
  });
});
