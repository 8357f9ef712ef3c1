// The management shell in Chromium: its menu, its sections and the event that
// points it at a section.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  fail,
  finish,
  management_native,
  SECTIONS,
  serious_violations,
  show,
  start,
  tick,
  type Screens,
} from './service';

describe('management shell', () => {
  let s: Screens;
  beforeAll(async () => {
    s = await start();
  });
  afterAll(() => finish(s));

  const menu = (o: { page: import('playwright-core').Page }) =>
    o.page.getByRole('navigation', { name: 'Bölümler' }).getByRole('button').allTextContents();

  it.each([
    ['tolvu', SECTIONS, ['▤ İşler', '☺ Müşteriler', '⇅ Eşitleme', '⚙ Ayarlar', '◉ Hesap', 'ⓘ Hakkında']],
    [
      'network',
      SECTIONS.filter((x) => x.id !== 'sync'),
      ['▤ İşler', '☺ Müşteriler', '⚙ Ayarlar', '◉ Hesap', 'ⓘ Hakkında'],
    ],
    ['a failed list', 'Bölümler okunamadı.', []],
  ] as const)('shows the sections the native side offers (%s)', async (_name, sections, expected) => {
    const native = management_native({ shell_sections: typeof sections === 'string' ? fail(sections) : [...sections] });
    const o = await show(s, native, { job: null });
    await o.page.getByRole('heading', { level: 1, name: 'İşler' }).waitFor();
    await expect.poll(() => menu(o)).toEqual(expected);
  });

  it('marks the current section, the active job and the activation under way', async () => {
    const native = management_native();
    const o = await show(s, native, { activating: '2042 · Bora Matbaa' });
    const nav = o.page.getByRole('navigation', { name: 'Bölümler' });
    const jobs = nav.getByRole('button', { name: /İşler/ });
    await expect.poll(() => jobs.getAttribute('aria-current')).toBe('page');
    expect(await jobs.getAttribute('class')).toBe('nav on');
    expect(await jobs.locator('.dot').getAttribute('title')).toBe('Aktif iş var');
    expect(await nav.getByRole('button', { name: /Müşteriler/ }).getAttribute('class')).toBe('nav');
    expect(await o.page.getByRole('status').filter({ hasText: 'Aktif iş açılıyor' }).textContent()).toBe(
      ' Aktif iş açılıyor: 2042 · Bora Matbaa…',
    );
    expect(await o.page.locator('.side').textContent()).toContain('Giriş yapanayse@deniz.example');
    expect(await o.page.getByText('Deniz Ambalaj Sanayi ve Ticaret A.Ş.').getAttribute('title')).toBe(
      'Deniz Ambalaj Sanayi ve Ticaret A.Ş.',
    );
  });

  it('has no dot on the jobs button without an active job', async () => {
    const o = await show(s, management_native(), { job: null });
    await o.page.getByRole('button', { name: /İşler/ }).waitFor();
    expect(await o.page.locator('.nav .dot').count()).toBe(0);
  });

  it.each([
    ['jobs', 'İşler'],
    ['customers', 'Müşteriler'],
    ['sync', 'Eşitleme'],
    ['settings', 'Ayarlar'],
    ['account', 'Hesap'],
    ['about', 'Hakkında'],
  ])('opens %s from the menu, with no serious accessibility fault', async (_id, label) => {
    const native = management_native();
    const o = await show(s, native, { startSection: 'about' });
    await o.page
      .getByRole('navigation', { name: 'Bölümler' })
      .getByRole('button', { name: new RegExp(label) })
      .click();
    await o.page.getByRole('heading', { level: 1, name: label }).waitFor();
    await tick(o.page, 1000);
    expect(await serious_violations(o.page)).toEqual([]);
  });

  it('follows "open-section" and falls back to jobs when the list lacks the start section', async () => {
    const native = management_native();
    const o = await show(s, native, { startSection: 'about' });
    await o.page.getByRole('heading', { level: 1, name: 'Hakkında' }).waitFor();
    await o.send('open-section', 'settings');
    await o.page.getByRole('heading', { level: 1, name: 'Ayarlar' }).waitFor();

    native.reply(
      'shell_sections',
      SECTIONS.filter((x) => x.id !== 'sync'),
    );
    await show(s, native, { startSection: 'sync' });
    await o.page.getByRole('heading', { level: 1, name: 'İşler' }).waitFor();
  });

  it('drops a screen’s state when another section is chosen', async () => {
    const o = await show(s, management_native(), { startSection: 'account' });
    await o.page.getByRole('button', { name: 'Çıkış yap' }).click();
    await o.page.getByRole('checkbox', { name: 'Bu bilgisayardaki iş dosyalarını da sil' }).check();
    await o.page.getByRole('button', { name: /Hakkında/ }).click();
    await o.page.getByRole('button', { name: /Hesap/ }).click();
    await o.page.getByRole('heading', { level: 1, name: 'Hesap' }).waitFor();
    expect(await o.page.getByRole('button', { name: 'Çıkış yap' }).count()).toBe(1);
    expect(await o.page.getByRole('checkbox').count()).toBe(0);
  });
});
