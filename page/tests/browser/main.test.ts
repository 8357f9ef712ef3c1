// The main window's screens in Chromium: the built page under the host policy,
// a scripted bridge and a fake clock.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type {
  Activation,
  AuthStatus,
  CommandName,
  ReplyOf,
  SetupStage,
  SetupStateView,
  StorageMode,
} from '../../src/shell/commands';
import { order } from '../../src/test/cases';
import { Failure, ScriptedNative, fail, type Replies } from '../../src/test/native';
import { records_reply } from '../../src/test/records';
import { storage_view } from '../../src/test/replies';
import { launch, open_page, fake_host_script, type OpenedPage } from './chromium';
import { SECTIONS } from './management/service';
import { html_policy } from './policy';
import { serve_page, type PageServer } from './server';

const COMPANY = { tenantId: 't1', tenantName: 'Ada Yapı' };
const OTHER = { tenantId: 't2', tenantName: 'Bora Metal' };
const JOB = { id: '0b9c3c1e-4b7a-4d7e-9a55-7f2a4c1d2e3f', orderNumber: '2026-0142', customerName: 'Deniz Tekstil' };
const EMAIL = 'ayse@ornek.com.tr';
const T0 = new Date('2026-12-15T08:00:00Z').getTime();

const signed_out = (over: Partial<AuthStatus> = {}): AuthStatus => ({
  authenticated: false,
  pending: false,
  resuming: false,
  email: null,
  notice: null,
  selectedCompany: null,
  resumeJob: null,
  resumeDrive: null,
  ...over,
});
const signed_in = (over: Partial<AuthStatus> = {}) =>
  signed_out({ authenticated: true, email: EMAIL, selectedCompany: COMPANY, ...over });
const setup_at = (stage: SetupStage, over: Partial<SetupStateView> = {}): SetupStateView => ({
  stage,
  company: stage === 'login' || stage === 'company' ? null : COMPANY,
  job: stage === 'ready' ? JOB : null,
  unavailable: null,
  remembered: null,
  shareProblem: null,
  ...over,
});
/** What `activate_job` answers when the job opened. */
const ACTIVATED: Activation = { drive: { letter: 'Y', matches: true, problem: null }, opened: null };

/**
 * The main window's native side: the commands that only signal answer null,
 * an activation succeeds; `replies` adds the rest. A command without an
 * answer fails with a text that names it.
 */
function main_native(replies: Replies = {}): ScriptedNative {
  return new ScriptedNative('main', {
    startup_needs_main: null,
    focus_main: null,
    clear_login: null,
    cancel_quit: null,
    activate_job: ACTIVATED,
    ...replies,
  });
}

/**
 * Holds back the next call of `cmd`; the returned function answers it once it
 * has come (a reply, or `fail(text)`).
 */
function hold_next<K extends CommandName>(
  native: ScriptedNative,
  cmd: K,
): (answer: ReplyOf<K> | Failure) => Promise<void> {
  const held = native.hold(cmd, 1);
  return async (answer) => {
    await eventually(() => held.length).toBe(1);
    if (answer instanceof Failure) held[0]!.fail(answer.text);
    else held[0]!.resolve(answer);
  };
}

const RECORDS = {
  tenantId: 't1',
  orderPages: [[order({ id: JOB.id, orderNumber: JOB.orderNumber, customerName: JOB.customerName })]],
  customerPages: [[]],
};

/** Signed in with the company chosen, at the given stage (the native side lists every section, as in Tolvu mode). */
function at_stage(stage: SetupStage, over: Partial<SetupStateView> = {}): ScriptedNative {
  return main_native({
    shell_sections: SECTIONS,
    auth_status: signed_in(),
    setup_state: setup_at(stage, over),
    list_companies: [COMPANY, OTHER],
    get_storage_settings: storage_view(),
    read_records: (args) => records_reply(RECORDS, args),
  });
}

/** Polls generously: on a busy machine the first answers of a fresh page come late. */
const eventually = <T>(check: () => T | Promise<T>) => expect.poll(check, { timeout: 15_000, interval: 50 });

const axeSource = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

describe('the main window', () => {
  let browser: Browser;
  let server: PageServer;
  let opened: OpenedPage | undefined;
  let dialogs: string[];
  let confirmAnswers: boolean[];

  beforeAll(async () => {
    browser = await launch();
    server = await serve_page(inject('distDir'), html_policy(fake_host_script('main')));
  });
  afterEach(async () => {
    if (opened) expect(await opened.problems()).toEqual([]);
    await opened?.close();
    opened = undefined;
  });
  afterAll(async () => {
    await server?.close();
    await browser?.close();
  });

  /** Opens the main window's page with its clock stopped at T0. */
  async function open(native: ScriptedNative, answers: boolean[] = []) {
    dialogs = [];
    confirmAnswers = answers;
    opened = await open_page(browser, server.origin + '/', native, {
      prepare: async (page) => {
        // The clock runs from its install until the pause; a minute ahead leaves room for a busy
        // machine, where a pause a moment ahead could come after its moment has passed.
        await page.clock.install({ time: T0 - 60_000 });
        await page.clock.pauseAt(T0 + 1000);
        page.on('dialog', (dialog) => {
          dialogs.push(dialog.message());
          void (confirmAnswers.shift() ? dialog.accept() : dialog.dismiss());
        });
      },
    });
    return opened;
  }

  /** Lets the clock run once the page has taken in every answer so far, so the timers those answers set are there to fire. */
  const run_for = async (o: OpenedPage, ms: number) => {
    await o.settle();
    await o.page.clock.runFor(ms);
  };
  const names = (o: OpenedPage) => o.calls.map((c) => c.cmd);
  const count = (o: OpenedPage, cmd: CommandName) => o.calls.filter((c) => c.cmd === cmd).length;
  const args_of = <K extends CommandName>(o: OpenedPage, cmd: K) => o.native.calls_of(cmd);
  const heading = (page: Page) => page.getByRole('heading', { level: 1 });

  const steps = (page: Page) =>
    page.getByRole('list', { name: 'Kurulum adımları' }).getByRole('listitem').allTextContents();
  const toast = (page: Page) => page.locator('.toast[role="alert"]');
  const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
  const shell_place = (page: Page) => page.getByRole('navigation', { name: 'Bölümler' });

  describe('start-up check', () => {
    it('retries a resuming sign-in every 5 s, showing each notice and asking for the window each time', async () => {
      const notices = [
        'Kayıtlı oturum okunamadı. Yeniden denenecek.',
        'Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.',
        'Oturum doğrulanıyor.',
      ];
      const script = main_native({ setup_state: setup_at('company'), list_companies: [COMPANY] }).reply(
        'auth_status',
        ...notices.map((notice) => signed_out({ resuming: true, notice })),
        signed_in({ selectedCompany: null }),
      );
      const o = await open(script);
      for (const [i, notice] of notices.entries()) {
        await eventually(() => o.page.locator('p.muted.loading').textContent()).toBe(` ${notice}`);
        await eventually(() => count(o, 'startup_needs_main')).toBe(i + 1);
        await run_for(o, 4999);
        await o.settle();
        expect(count(o, 'auth_status')).toBe(i + 1);
        await run_for(o, 1);
      }
      await eventually(() => heading(o.page).textContent()).toBe('Firma seçin');
      await o.settle();
      expect(names(o).filter((n) => n !== 'list_companies')).toEqual([
        ...notices.flatMap(() => ['auth_status', 'startup_needs_main']),
        'auth_status',
        'setup_state',
        'setup_state',
        'startup_needs_main',
      ]);
    });

    const FAILED = fail('Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.');
    const REMEMBERED = setup_at('job', { remembered: JOB });
    const DROPPED = setup_at('job', { unavailable: 'Bu sipariş iptal edilmiş.' });
    const REFUSED_TEXT = "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.";
    const SHARE_REFUSED = setup_at('job', { remembered: JOB, shareProblem: REFUSED_TEXT });
    it.each(
      // One case a line.
      // prettier-ignore
      [
        { name: 'nobody signed in', reloads: 0, auth: signed_out(), setups: [], activation: [], shown: 'Kelpo hesabınızla giriş yapın', toast: null, needsMain: 1 },
        { name: 'a failed check', reloads: 0, auth: FAILED, setups: [], activation: [], shown: 'Kelpo hesabınızla giriş yapın', toast: FAILED.text, needsMain: 1 },
        { name: 'a company still to choose', reloads: 2, auth: signed_in({ selectedCompany: null }), setups: [setup_at('company')], activation: [], shown: 'Firma seçin', toast: null, needsMain: 1 },
        { name: 'a ready set-up', reloads: 2, auth: signed_in(), setups: [setup_at('ready')], activation: [], shown: null, toast: null, needsMain: 0 },
        { name: 'a dropped job', reloads: 2, auth: signed_in(), setups: [DROPPED], activation: [], shown: 'Aktif işi seçin', toast: null, needsMain: 0 },
        { name: 'a remembered job resumed', reloads: 3, auth: signed_in(), setups: [REMEMBERED, setup_at('ready')], activation: [ACTIVATED], shown: null, toast: null, needsMain: 0 },
        { name: 'a remembered job failing for now', reloads: 3, auth: signed_in(), setups: [REMEMBERED], activation: [FAILED], shown: 'Aktif işi seçin', toast: FAILED.text, needsMain: 1 },
        { name: 'a remembered job refused for good', reloads: 3, auth: signed_in(), setups: [REMEMBERED, DROPPED], activation: [fail('Bu sipariş iptal edilmiş.')], shown: 'Aktif işi seçin', toast: null, needsMain: 0 },
        { name: 'a remembered job refused by the share', reloads: 3, auth: signed_in(), setups: [REMEMBERED, SHARE_REFUSED], activation: [fail(REFUSED_TEXT)], shown: 'Aktif işi seçin', toast: null, needsMain: 1 },
      ],
    )('$name', async ({ auth, setups, activation, reloads, shown, toast: text, needsMain }) => {
      const script = at_stage('job').reply('auth_status', auth);
      if (setups.length > 0) script.reply('setup_state', ...setups);
      if (activation.length > 0) script.reply('activate_job', ...activation);
      const o = await open(script);
      if (shown) await eventually(() => heading(o.page).textContent()).toBe(shown);
      else await shell_place(o.page).waitFor();
      if (text) await eventually(() => toast(o.page).textContent()).toBe(`${text} Kapat`);
      else expect(await toast(o.page).count()).toBe(0);
      await eventually(() => count(o, 'setup_state')).toBe(reloads);
      await eventually(() => count(o, 'startup_needs_main')).toBe(needsMain);
      await run_for(o, 5000);
      await o.settle();
      expect(count(o, 'startup_needs_main')).toBe(needsMain);
      expect(count(o, 'auth_status')).toBe(1);
      // Once everything has answered: a toast only where the job step does not tell the failure.
      expect(await toast(o.page).count()).toBe(text ? 1 : 0);
      expect(args_of(o, 'activate_job')).toEqual(
        activation.map(() => ({
          tenantId: 't1',
          jobId: JOB.id,
          orderNumber: JOB.orderNumber,
          customerName: JOB.customerName,
          confirmFolder: null,
          openExplorer: false,
          resume: true,
        })),
      );
      // A resumption at start-up never brings the window forward.
      expect(count(o, 'focus_main')).toBe(0);
      if (setups[setups.length - 1] === DROPPED) {
        expect(await o.page.getByRole('alert').filter({ hasText: 'Aktif iş artık' }).textContent()).toBe(
          'Aktif iş artık kullanılamıyor: Bu sipariş iptal edilmiş.',
        );
        expect(await o.page.getByRole('button', { name: /Son aktif işi/ }).count()).toBe(0);
      }
      // What the job step tells is told once: the step's line is the only alert.
      if (setups[setups.length - 1] === SHARE_REFUSED)
        expect(await o.page.getByRole('alert').allTextContents()).toEqual([REFUSED_TEXT]);
    });

    it('offers the remembered job again when it could not be resumed', async () => {
      const o = await open(
        at_stage('job', { remembered: JOB }).reply(
          'activate_job',
          fail('Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.'),
          ACTIVATED,
        ),
      );
      await button(o.page, 'Son aktif işi yeniden aç: 2026-0142').click();
      await eventually(() => count(o, 'activate_job')).toBe(2);
      expect(args_of(o, 'activate_job')[1]).toMatchObject({ openExplorer: false, resume: true });
    });
  });

  describe('sign-in', () => {
    it.each([
      ['Giriş yap', false],
      ['Farklı hesapla giriş yap', true],
    ])('"%s" shows the code, checks every 2.5 s and every 30 s once confirmed', async (label, differentAccount) => {
      const script = main_native({
        begin_login: { displayCode: 'K7P-4QX' },
        setup_state: setup_at('company'),
        list_companies: [COMPANY],
      }).reply(
        'auth_status',
        signed_out(),
        signed_out({ pending: true }),
        signed_out({ pending: true }),
        signed_in({ selectedCompany: null }),
      );
      const o = await open(script);
      await button(o.page, label).click();
      const code = o.page.getByRole('status', { name: 'Giriş doğrulama kodu' });
      await eventually(() => code.textContent()).toBe('K7P-4QX');
      expect(args_of(o, 'begin_login')).toEqual([{ differentAccount }]);
      expect(await heading(o.page).textContent()).toBe('Girişi onaylayın');
      expect(await button(o.page, 'Geri').count()).toBe(0);
      for (const expected of [2, 3, 4]) {
        await run_for(o, 2499);
        await o.settle();
        expect(count(o, 'auth_status')).toBe(expected - 1);
        await run_for(o, 1);
        await eventually(() => count(o, 'auth_status')).toBe(expected);
      }
      await eventually(() => heading(o.page).textContent()).toBe('Firma seçin');
      expect(await code.count()).toBe(0);
      await run_for(o, 29_999);
      await o.settle();
      expect(count(o, 'auth_status')).toBe(4);
      await run_for(o, 1);
      await eventually(() => count(o, 'auth_status')).toBe(5);
    });

    it.each(
      // One case a line.
      // prettier-ignore
      [
        { name: 'the code expires', answer: fail('Giriş isteğinin süresi doldu. Yeniden giriş başlatın.'), text: 'Giriş isteğinin süresi doldu. Yeniden giriş başlatın.', cleared: 1 },
        { name: 'neither signed in nor pending', answer: signed_out(), text: 'Giriş yapılmadı.', cleared: 0 },
      ],
    )('returns to the signed-out step when $name', async ({ answer, text, cleared }) => {
      const o = await open(
        main_native({ begin_login: { displayCode: 'K7P-4QX' } }).reply('auth_status', signed_out(), answer),
      );
      await button(o.page, 'Giriş yap').click();
      await o.page.getByRole('status', { name: 'Giriş doğrulama kodu' }).waitFor();
      await run_for(o, 2500);
      await eventually(() => toast(o.page).textContent()).toBe(`${text} Kapat`);
      expect(await heading(o.page).textContent()).toBe('Kelpo hesabınızla giriş yapın');
      await o.settle();
      expect(count(o, 'clear_login')).toBe(cleared);
      // Nothing is polled while signed out without a code.
      await run_for(o, 60_000);
      await o.settle();
      expect(count(o, 'auth_status')).toBe(2);
      await button(o.page, 'Kapat').click();
      expect(await toast(o.page).count()).toBe(0);
    });

    it.each([
      { answer: null, text: null },
      { answer: fail('İptal edilemedi.'), text: 'Giriş isteği iptal edilemedi. Uygulamayı kapatıp tekrar açın.' },
    ])('"İptal" clears the pending sign-in (failure: $text)', async ({ answer, text }) => {
      const o = await open(
        main_native({ begin_login: { displayCode: 'K7P-4QX' }, clear_login: answer, auth_status: signed_out() }),
      );
      await button(o.page, 'Giriş yap').click();
      await button(o.page, 'İptal').click();
      await eventually(() => count(o, 'clear_login')).toBe(1);
      await eventually(() => heading(o.page).textContent()).toBe('Kelpo hesabınızla giriş yapın');
      if (text) await eventually(() => toast(o.page).textContent()).toBe(`${text} Kapat`);
      else expect(await toast(o.page).count()).toBe(0);
      await run_for(o, 10_000);
      await o.settle();
      expect(count(o, 'auth_status')).toBe(1);
    });

    it('"tray-login" puts the focus on the sign-in button', async () => {
      const o = await open(main_native({ auth_status: signed_out() }));
      await button(o.page, 'Giriş yap').waitFor();
      await o.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await o.send('tray-login');
      await eventually(() => o.page.evaluate(() => document.activeElement?.id)).toBe('login-button');
    });
  });

  describe('set-up wizard', () => {
    it('walks through company, storage and job, keeping the storage step in the row', async () => {
      // The native side moves the stage on as each step's command succeeds.
      let stage: SetupStage = 'company';
      const script = at_stage('company')
        .reply('auth_status', signed_in({ selectedCompany: null }))
        .reply('setup_state', () => setup_at(stage))
        .reply('select_company', () => ((stage = 'storage'), COMPANY))
        .reply('save_storage_settings', () => ((stage = 'job'), storage_view()))
        .reply('activate_job', () => ((stage = 'ready'), ACTIVATED));
      const o = await open(script);
      await eventually(() => heading(o.page).textContent()).toBe('Firma seçin');
      expect(await steps(o.page)).toEqual(['✓ Giriş', '2 Firma', '3 Aktif iş']);
      expect(await button(o.page, 'Devam').isDisabled()).toBe(true);
      await o.page.getByLabel('Çalışacağınız firma').selectOption('t1');
      await button(o.page, 'Devam').click();
      await eventually(() => heading(o.page).textContent()).toBe('İş dosyaları nerede tutulsun?');
      expect(args_of(o, 'select_company')).toEqual([{ tenantId: 't1' }]);
      expect(await steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '⚙ Ayarlar', '3 Aktif iş']);
      await o.page
        .getByRole('radio', { name: "Tolvu (iş dosyaları Kelpo Tolvu'da, bu bilgisayarda önbellek)" })
        .check();
      await button(o.page, 'Kaydet ve devam').click();
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      expect(args_of(o, 'save_storage_settings')).toEqual([
        {
          input: {
            storage: 'tolvu',
            networkRoot: '',
            networkUser: '',
            password: null,
            driveLetter: 'Y',
            hotkey: true,
            openExplorer: true,
          },
        },
      ]);
      expect(await steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '✓ Ayarlar', '3 Aktif iş']);
      expect(await button(o.page, 'Aktif işi yap').isDisabled()).toBe(true);
      await o.page.locator('.pick-row', { hasText: JOB.orderNumber }).click();
      await button(o.page, 'Aktif işi yap').click();
      await shell_place(o.page).waitFor();
      expect(args_of(o, 'activate_job')).toEqual([
        {
          tenantId: 't1',
          jobId: JOB.id,
          orderNumber: JOB.orderNumber,
          customerName: JOB.customerName,
          confirmFolder: null,
          openExplorer: true,
          resume: false,
        },
      ]);
    });

    it('never shows the storage step to a user who does not need it, and moves back and forth', async () => {
      const script = at_stage('company')
        .reply('auth_status', signed_in({ selectedCompany: null }))
        .reply('setup_state', setup_at('company'), setup_at('company'), setup_at('job'))
        .reply('select_company', COMPANY);
      const o = await open(script);
      await o.page.getByLabel('Çalışacağınız firma').selectOption('t1');
      await button(o.page, 'Devam').click();
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      expect(await steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '3 Aktif iş']);
      // Back on the company step the selected company needs no new selection.
      await button(o.page, 'Geri').click();
      expect(await heading(o.page).textContent()).toBe('Firma seçin');
      await button(o.page, 'Devam').waitFor();
      await eventually(() => button(o.page, 'Devam').isEnabled()).toBe(true);
      await button(o.page, 'Geri').click();
      expect(await heading(o.page).textContent()).toBe('Giriş yapıldı');
      expect(await o.page.locator('.big').textContent()).toBe(EMAIL);
      expect(await button(o.page, 'Geri').isDisabled()).toBe(true);
      await button(o.page, 'Devam').click();
      await button(o.page, 'Devam').click();
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      expect(count(o, 'select_company')).toBe(1);
    });
  });

  describe('after a share failure', () => {
    const REFUSED = "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.";
    const UNREACHABLE =
      'Ağ klasörüne ulaşılamıyor (\\\\192.168.1.20). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.';
    const SHARE = storage_view({
      storage: 'network',
      networkRoot: '\\\\192.168.1.20\\isler',
      networkUser: 'ayse',
      passwordSaved: true,
    });

    it('names the start-up failure in the job step, and "Geri" leads to the settings, where a new password is saved', async () => {
      // The native side keeps the share's answer until the settings change.
      let problem: string | null = null;
      const script = at_stage('job')
        .reply('setup_state', () => setup_at('job', { remembered: JOB, shareProblem: problem }))
        .reply('get_storage_settings', SHARE)
        .reply('activate_job', () => ((problem = REFUSED), fail(REFUSED)), ACTIVATED)
        .reply('save_storage_settings', () => ((problem = null), SHARE));
      const o = await open(script);
      await eventually(() => o.page.locator('.wizard-body [role="alert"]').textContent()).toBe(REFUSED);
      expect(await heading(o.page).textContent()).toBe('Aktif işi seçin');
      expect(await steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '✓ Ayarlar', '3 Aktif iş']);
      expect(await button(o.page, `Son aktif işi yeniden aç: ${JOB.orderNumber}`).isEnabled()).toBe(true);

      await button(o.page, 'Geri').click();
      expect(await heading(o.page).textContent()).toBe('İş dosyaları nerede tutulsun?');
      expect(await steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '⚙ Ayarlar', '3 Aktif iş']);
      await o.page.getByLabel('Şifre').fill('yeni-şifre');
      await button(o.page, 'Kaydet ve devam').click();
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      expect(args_of(o, 'save_storage_settings').map((a) => a.input)).toEqual([
        {
          storage: 'network',
          networkRoot: '\\\\192.168.1.20\\isler',
          networkUser: 'ayse',
          password: 'yeni-şifre',
          driveLetter: 'Y',
          hotkey: true,
          openExplorer: true,
        },
      ]);
      await eventually(() => o.page.locator('.wizard-body [role="alert"]').count()).toBe(0);
      // The step stays in the row, for a second try.
      expect(await steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '✓ Ayarlar', '3 Aktif iş']);
      await button(o.page, `Son aktif işi yeniden aç: ${JOB.orderNumber}`).click();
      await eventually(() => args_of(o, 'activate_job')).toHaveLength(2);
      expect(args_of(o, 'activate_job')[1]).toMatchObject({ jobId: JOB.id, openExplorer: false, resume: true });
    });

    it('gains the storage step when a job chosen in the list fails on the share', async () => {
      let problem: string | null = null;
      const script = at_stage('job')
        .reply('setup_state', () => setup_at('job', { shareProblem: problem }))
        .reply('get_storage_settings', SHARE)
        .reply('activate_job', () => ((problem = UNREACHABLE), fail(UNREACHABLE)));
      const o = await open(script);
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      expect(await steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '3 Aktif iş']);
      await o.page.locator('.pick-row', { hasText: JOB.orderNumber }).click();
      await button(o.page, 'Aktif işi yap').click();
      await eventually(() => steps(o.page)).toEqual(['✓ Giriş', '✓ Firma', '✓ Ayarlar', '3 Aktif iş']);
      expect(await o.page.locator('.wizard-body [role="alert"]').textContent()).toBe(UNREACHABLE);
      await button(o.page, 'Geri').click();
      expect(await heading(o.page).textContent()).toBe('İş dosyaları nerede tutulsun?');
      await o.page.getByRole('region', { name: 'Depolama ayarları' }).waitFor();
    });

    // The button's centre, where a click lands, finds the button itself and nothing over it.
    const clickable = (page: Page, name: string) =>
      button(page, name).evaluate((el) => {
        const box = el.getBoundingClientRect();
        const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return found !== null && el.contains(found);
      });
    const ORDERS = {
      ...RECORDS,
      orderPages: [
        Array.from({ length: 30 }, (_, i) =>
          order({
            id: `0b9c3c1e-4b7a-4d7e-9a55-7f2a4c1d${String(i).padStart(4, '0')}`,
            orderNumber: `2026-${1000 + i}`,
          }),
        ),
      ],
    };

    it.each([
      { width: 1100, height: 720 },
      { width: 900, height: 600 },
    ])('shows a failure below the footer, never over its buttons, at $width×$height', async ({ width, height }) => {
      // The share's problem from the start is told in the step; a later failure of the service
      // comes as the toast, and stays while the user goes back to the settings.
      const SERVICE = 'Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.';
      const script = at_stage('job')
        .reply('setup_state', setup_at('job', { remembered: JOB, shareProblem: UNREACHABLE }))
        .reply('get_storage_settings', SHARE)
        .reply('read_records', (args) => records_reply(ORDERS, args))
        .reply('activate_job', fail(UNREACHABLE), fail(SERVICE));
      const o = await open(script);
      await o.page.setViewportSize({ width, height });
      await eventually(() => o.page.locator('.wizard-body [role="alert"]').textContent()).toBe(UNREACHABLE);
      await o.page.locator('.pick-row', { hasText: '2026-1000' }).click();
      await button(o.page, 'Aktif işi yap').click();
      await eventually(() => toast(o.page).textContent()).toBe(`${SERVICE} Kapat`);
      const toastBox = await toast(o.page).boundingBox();
      expect(toastBox!.y + toastBox!.height).toBeLessThanOrEqual(height);
      expect(await clickable(o.page, 'Geri')).toBe(true);
      expect(await clickable(o.page, 'Aktif işi yap')).toBe(true);

      await button(o.page, 'Geri').click();
      await eventually(() => heading(o.page).textContent()).toBe('İş dosyaları nerede tutulsun?');
      await o.page.getByRole('region', { name: 'Depolama ayarları' }).waitFor();
      expect(await toast(o.page).count()).toBe(1);
      expect(await clickable(o.page, 'Geri')).toBe(true);
      expect(await clickable(o.page, 'Kaydet ve devam')).toBe(true);
    });

    it('opens the next job at the jobs section after a sign-out from the tray was declined in the wizard', async () => {
      let ready = false;
      const script = at_stage('job')
        .reply('setup_state', () => setup_at(ready ? 'ready' : 'job'))
        .reply('activate_job', () => ((ready = true), ACTIVATED));
      const o = await open(script, [false]);
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      await o.send('tray-signout');
      await eventually(() => dialogs).toHaveLength(1);
      await o.page.locator('.pick-row', { hasText: JOB.orderNumber }).click();
      await button(o.page, 'Aktif işi yap').click();
      const current = shell_place(o.page).locator('[aria-current="page"]');
      await eventually(() => current.count()).toBe(1);
      expect(await current.textContent()).toMatch(/İşler/);
      await o.page.getByRole('heading', { level: 1, name: 'İşler' }).waitFor();
      expect(count(o, 'sign_out')).toBe(0);
    });

    it.each([
      { answer: true, signedOut: 1 },
      { answer: false, signedOut: 0 },
    ])('signs out from the tray while the wizard shows (asked: $answer)', async ({ answer, signedOut }) => {
      const o = await open(at_stage('job').reply('sign_out', null), [answer]);
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      await o.send('tray-signout');
      await eventually(() => dialogs).toEqual([
        'Çıkışta kayıtlı oturum silinir, Y: bağlantısı ve etiketi kaldırılır ve tarayıcıdaki Kelpo oturumu kapatılır.\n\nDevam edilsin mi?',
      ]);
      await o.settle();
      expect(args_of(o, 'sign_out')).toEqual(answer ? [{ deleteFiles: false }] : []);
      expect(count(o, 'sign_out')).toBe(signedOut);
      await eventually(() => heading(o.page).textContent()).toBe(
        answer ? 'Kelpo hesabınızla giriş yapın' : 'Aktif işi seçin',
      );
    });
  });

  describe('company picker', () => {
    it('shows an empty list, and a failure with a working reload', async () => {
      const o = await open(
        at_stage('company')
          .reply('auth_status', signed_in({ selectedCompany: null }))
          .reply('list_companies', [], fail('Firma listesi alınamadı. Biraz sonra tekrar deneyin.'), [COMPANY, OTHER]),
      );
      const picker = o.page.getByRole('region', { name: 'Firma seçimi' });
      await picker.getByText('Hesabınıza bağlı firma bulunamadı.').waitFor();
      expect(await button(o.page, 'Devam').isDisabled()).toBe(true);
      await button(o.page, 'Listeyi yenile').click();
      await eventually(() => picker.getByRole('alert').textContent()).toBe(
        'Firma listesi alınamadı. Biraz sonra tekrar deneyin.',
      );
      expect(await picker.getByText('Hesabınıza bağlı firma bulunamadı.').count()).toBe(0);
      await button(o.page, 'Listeyi yenile').click();
      await eventually(() => picker.getByRole('option').allTextContents()).toEqual([
        'Firma seçin',
        'Ada Yapı',
        'Bora Metal',
      ]);
      expect(await picker.getByRole('alert').count()).toBe(0);
    });

    it('keeps the choice after a failed selection', async () => {
      const o = await open(
        at_stage('company')
          .reply('auth_status', signed_in({ selectedCompany: null }))
          .reply('select_company', fail('Bu firma için güncel üyeliğiniz bulunamadı. Listeyi yenileyin.')),
      );
      await o.page.getByLabel('Çalışacağınız firma').selectOption('t2');
      await button(o.page, 'Devam').click();
      await eventually(() =>
        o.page.getByRole('region', { name: 'Firma seçimi' }).getByRole('alert').textContent(),
      ).toBe('Bu firma için güncel üyeliğiniz bulunamadı. Listeyi yenileyin.');
      expect(await heading(o.page).textContent()).toBe('Firma seçin');
      expect(await o.page.getByLabel('Çalışacağınız firma').inputValue()).toBe('t2');
      expect(await button(o.page, 'Devam').isEnabled()).toBe(true);
      expect(count(o, 'setup_state')).toBeGreaterThan(1);
    });

    it('does not claim an empty list while a reload runs during a selection', async () => {
      const script = at_stage('company').reply('auth_status', signed_in({ selectedCompany: null }));
      const o = await open(script);
      await o.page.getByLabel('Çalışacağınız firma').selectOption('t1');
      const selected = hold_next(script, 'select_company');
      await button(o.page, 'Devam').click();
      const listed = hold_next(script, 'list_companies');
      await button(o.page, 'Listeyi yenile').click();
      await eventually(() => count(o, 'list_companies')).toBe(2);
      await selected(COMPANY);
      await eventually(() => count(o, 'setup_state')).toBe(2);
      await o.settle();
      expect(await o.page.getByText('Firma bilgileri kontrol ediliyor…').count()).toBe(1);
      expect(await o.page.getByText('Hesabınıza bağlı firma bulunamadı.').count()).toBe(0);
      await listed([COMPANY, OTHER]);
      await eventually(() => o.page.getByLabel('Çalışacağınız firma').inputValue()).toBe('t1');
    });
  });

  describe('storage settings form', () => {
    const NETWORK = storage_view({
      storage: 'network',
      networkRoot: '\\\\192.168.1.20\\isler',
      networkUser: 'ayse',
      passwordSaved: true,
    });
    const form = (page: Page) => page.getByRole('region', { name: 'Depolama ayarları' });

    it('shows a busy line while the share test runs, and its answer in view in the wizard at 900×600', async () => {
      const script = at_stage('storage').reply('get_storage_settings', NETWORK);
      const o = await open(script);
      await o.page.setViewportSize({ width: 900, height: 600 });
      const f = form(o.page);
      await f.waitFor();
      const release = hold_next(script, 'test_network');
      // Pressed where a user finds it after scrolling down to it: at the step's bottom edge, with
      // whatever it brings below that edge.
      await button(o.page, 'Bağlantıyı test et').evaluate((b: HTMLElement) => {
        b.scrollIntoView({ block: 'end' });
        b.click();
      });
      const busy = f.getByText('Bağlantı test ediliyor…', { exact: true });
      await busy.waitFor();
      expect(await button(o.page, 'Bağlantıyı test et').isDisabled()).toBe(true);
      expect(await button(o.page, 'Yazma testi').isDisabled()).toBe(true);
      // Each line is inside the step's visible box, above its faded bottom edge.
      const in_view = async (line: ReturnType<Page['locator']>) => {
        await o.settle();
        const box = await line.boundingBox();
        const step = await o.page.locator('.wizard-body').boundingBox();
        return box !== null && step !== null && box.y >= step.y && box.y + box.height <= step.y + step.height - 24;
      };
      await eventually(() => in_view(busy)).toBe(true);
      await release({
        reachable: false,
        customersFolder: false,
        writeOk: null,
        message:
          'Ağ klasörüne ulaşılamıyor (\\\\192.168.1.20). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.',
      });
      const answer = f.getByRole('alert');
      await eventually(() => answer.textContent()).toBe(
        'Ağ klasörüne ulaşılamıyor (\\\\192.168.1.20). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.',
      );
      expect(await busy.count()).toBe(0);
      expect(await button(o.page, 'Bağlantıyı test et').isEnabled()).toBe(true);
      await eventually(() => in_view(answer)).toBe(true);
    });

    it('tests the share, asking first only for the write test', async () => {
      const o = await open(
        at_stage('storage').reply('get_storage_settings', NETWORK).reply(
          'test_network',
          {
            reachable: true,
            customersFolder: true,
            writeOk: null,
            message: 'Ağ klasörüne bağlanıldı; Müşteriler klasörü var.',
          },
          { reachable: true, customersFolder: true, writeOk: false, message: 'Ağ klasörüne yazılamadı.' },
        ),
        [false, true],
      );
      const f = form(o.page);
      await f.waitFor();
      expect(await f.getByLabel('Şifre').getAttribute('placeholder')).toBe('Kayıtlı – değiştirmek için yazın');
      expect(await f.getByLabel('Ağ kök yolu').inputValue()).toBe('\\\\192.168.1.20\\isler');
      await button(o.page, 'Bağlantıyı test et').click();
      await eventually(() => f.getByRole('status').textContent()).toBe(
        'Ağ klasörüne bağlanıldı; Müşteriler klasörü var.',
      );
      expect(dialogs).toEqual([]);
      expect(args_of(o, 'test_network')).toEqual([
        { root: '\\\\192.168.1.20\\isler', user: 'ayse', password: null, write: false },
      ]);

      await button(o.page, 'Yazma testi').click(); // dismissed
      expect(dialogs).toEqual([
        'Yazma testi için ağ kök klasörüne geçici bir dosya yazılıp hemen silinecek.\n\nDevam edilsin mi?',
      ]);
      await o.settle();
      expect(count(o, 'test_network')).toBe(1);

      await f.getByLabel('Şifre').fill('gizli');
      await button(o.page, 'Yazma testi').click(); // accepted
      await eventually(() => f.getByRole('alert').textContent()).toBe('Ağ klasörüne yazılamadı.');
      expect(args_of(o, 'test_network')[1]).toEqual({
        root: '\\\\192.168.1.20\\isler',
        user: 'ayse',
        password: 'gizli',
        write: true,
      });
      expect(await f.getByRole('status').count()).toBe(0);

      await f.getByLabel('Ağ kök yolu').fill('');
      expect(await button(o.page, 'Bağlantıyı test et').isDisabled()).toBe(true);
      expect(await button(o.page, 'Yazma testi').isDisabled()).toBe(true);
    });

    it.each(
      // One case a line.
      // prettier-ignore
      [
        { name: 'only the hotkey', edit: (f: ReturnType<typeof form>) => f.getByRole('checkbox', { name: 'Ctrl+Alt+Y ile Aktif İş Kontrolü panelini aç' }).uncheck(), sent: { hotkey: false }, info: null, text: 'Kaydedildi.' },
        { name: 'only opening Explorer', edit: (f: ReturnType<typeof form>) => f.getByRole('checkbox', { name: "İş seçilince sürücüyü dosya yöneticisinde aç" }).uncheck(), sent: { openExplorer: false }, info: null, text: 'Kaydedildi.' },
        { name: 'the same letter in lower case with a colon', edit: (f: ReturnType<typeof form>) => f.getByLabel('Sürücü harfi').fill('y:'), sent: { driveLetter: 'y:' }, info: null, text: 'Kaydedildi.' },
        { name: 'the same root with a trailing blank', edit: (f: ReturnType<typeof form>) => f.getByLabel('Ağ kök yolu').fill('\\\\192.168.1.20\\isler '), sent: { networkRoot: '\\\\192.168.1.20\\isler ' }, info: null, text: 'Kaydedildi.' },
        { name: 'another letter', edit: (f: ReturnType<typeof form>) => f.getByLabel('Sürücü harfi').fill('x'), sent: { driveLetter: 'x' }, info: null, text: 'Kaydedildi. Aktif iş bırakıldı; işi yeniden seçin.' },
        { name: 'another user', edit: (f: ReturnType<typeof form>) => f.getByLabel('Kullanıcı adı').fill('mehmet'), sent: { networkUser: 'mehmet' }, info: 'Müşteriler klasörü oluşturuldu.', text: 'Kaydedildi. Aktif iş bırakıldı; işi yeniden seçin. Müşteriler klasörü oluşturuldu.' },
        { name: 'another mode', edit: (f: ReturnType<typeof form>) => f.getByRole('radio', { name: "Tolvu (iş dosyaları Kelpo Tolvu'da, bu bilgisayarda önbellek)" }).check(), sent: { storage: 'tolvu' }, info: null, text: 'Kaydedildi. Aktif iş bırakıldı; işi yeniden seçin.' },
      ],
    )('saving $name says "$text"', async ({ edit, sent, info, text }) => {
      const o = await open(
        at_stage('storage')
          .reply('get_storage_settings', NETWORK)
          .reply('save_storage_settings', storage_view({ ...NETWORK, info })),
      );
      const f = form(o.page);
      await f.waitFor();
      await edit(f);
      await button(o.page, 'Kaydet ve devam').click();
      await eventually(() => f.getByRole('status').textContent()).toBe(text);
      expect(args_of(o, 'save_storage_settings')).toEqual([
        {
          input: {
            storage: 'network',
            networkRoot: '\\\\192.168.1.20\\isler',
            networkUser: 'ayse',
            password: null,
            driveLetter: 'Y',
            hotkey: true,
            openExplorer: true,
            ...sent,
          },
        },
      ]);
    });

    it('keeps every field, the password too, when saving fails; empties the password once saved', async () => {
      const o = await open(
        at_stage('storage')
          .reply('get_storage_settings', NETWORK)
          .reply('save_storage_settings', fail('Ayarlar kaydedildi, ancak kısayol tuşu ayarlanamadı.'), NETWORK),
      );
      const f = form(o.page);
      await f.getByLabel('Şifre').fill('gizli');
      await button(o.page, 'Kaydet ve devam').click();
      await eventually(() => f.getByRole('alert').textContent()).toBe(
        'Ayarlar kaydedildi, ancak kısayol tuşu ayarlanamadı.',
      );
      expect(await heading(o.page).textContent()).toBe('İş dosyaları nerede tutulsun?');
      expect(await f.getByLabel('Şifre').inputValue()).toBe('gizli');
      await button(o.page, 'Kaydet ve devam').click();
      await eventually(() => f.getByRole('status').textContent()).toBe('Kaydedildi.');
      expect(await f.getByLabel('Şifre').inputValue()).toBe('');
      expect(args_of(o, 'save_storage_settings').map((a) => a.input.password)).toEqual(['gizli', 'gizli']);
    });

    it('shows only the failure when the settings cannot be read', async () => {
      const o = await open(at_stage('storage').reply('get_storage_settings', fail('Ayarlar okunamadı.')));
      await eventually(() => o.page.getByRole('alert').textContent()).toBe('Ayarlar okunamadı.');
      expect(await form(o.page).count()).toBe(0);
    });
  });

  describe('activation', () => {
    const PATH = 'C:\\Users\\ayse\\AppData\\Local\\KelpoDesktop\\cache\\t1\\Müşteriler\\Eski Deniz\\2026\\2026-0142';
    const QUESTION = `Bu klasör bu işe ait mi?\n\n${PATH}\n\nİş numarası eşleşti ama klasör beklenen müşteri klasörünün altında değil. Evet derseniz bu klasör kullanılır (taşınmaz, yeniden adlandırılmaz).`;
    it.each([
      { answer: true, calls: 2, text: null },
      { answer: false, calls: 1, text: 'Klasör onaylanmadı; iş açılmadı.' },
    ])('asks about a folder outside the customer folder (OK: $answer)', async ({ answer, calls, text }) => {
      const o = await open(at_stage('job').reply('activate_job', fail(`ONAY_GEREKLI:${PATH}`), ACTIVATED), [answer]);
      await o.page.locator('.pick-row', { hasText: JOB.orderNumber }).click();
      await button(o.page, 'Aktif işi yap').click();
      await eventually(() => dialogs).toEqual([QUESTION]);
      await eventually(() => count(o, 'setup_state')).toBe(3);
      expect(
        names(o)
          .filter((n) => ['activate_job', 'focus_main', 'setup_state'].includes(n))
          .slice(2),
      ).toEqual(
        answer
          ? ['activate_job', 'focus_main', 'activate_job', 'setup_state']
          : ['activate_job', 'focus_main', 'setup_state'],
      );
      expect(count(o, 'activate_job')).toBe(calls);
      if (answer)
        expect(args_of(o, 'activate_job')[1]).toMatchObject({ confirmFolder: PATH, openExplorer: true, resume: false });
      if (text) await eventually(() => toast(o.page).textContent()).toBe(`${text} Kapat`);
      else expect(await toast(o.page).count()).toBe(0);
    });

    it('brings the window forward after a failed activation, showing the label while it runs', async () => {
      const script = at_stage('job');
      const o = await open(script);
      await o.page.locator('.pick-row', { hasText: JOB.orderNumber }).click();
      const release = hold_next(script, 'activate_job');
      await button(o.page, 'Aktif işi yap').click();
      await o.page.getByText('Aktif iş açılıyor: 2026-0142…').waitFor();
      expect(await button(o.page, 'Bekleyin…').isDisabled()).toBe(true);
      await release(fail('Bu sipariş iptal edilmiş.'));
      await eventually(() => toast(o.page).textContent()).toBe('Bu sipariş iptal edilmiş. Kapat');
      expect(count(o, 'focus_main')).toBe(1);
    });

    it('follows "select-job" once the set-up state is known, and "job-cleared"', async () => {
      const script = at_stage('ready').reply('setup_state', setup_at('ready'), setup_at('ready'), setup_at('job'));
      const release = hold_next(script, 'setup_state');
      const o = await open(script);
      await eventually(() => count(o, 'setup_state')).toBe(1);
      await o.send('select-job', JOB); // no set-up state yet: dropped
      await release(setup_at('ready'));
      await shell_place(o.page).waitFor();
      expect(count(o, 'activate_job')).toBe(0);
      await o.send('select-job', { ...JOB, orderNumber: '' });
      await eventually(() => args_of(o, 'activate_job')).toEqual([
        {
          tenantId: 't1',
          jobId: JOB.id,
          orderNumber: '',
          customerName: JOB.customerName,
          confirmFolder: null,
          openExplorer: true,
          resume: false,
        },
      ]);
      await o.send('job-cleared');
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
    });
  });

  describe('management window', () => {
    const menu = (page: Page) => shell_place(page).getByRole('button');

    it('goes to the job step when saved settings end the job, and the next shell has the new mode’s sections', async () => {
      let stage: SetupStage = 'ready';
      let mode: StorageMode = 'tolvu';
      const script = at_stage('ready')
        .reply('setup_state', () => setup_at(stage))
        .reply('shell_sections', () => (mode === 'network' ? SECTIONS.filter((x) => x.id !== 'sync') : SECTIONS))
        .reply('save_storage_settings', (args) => {
          const input = args.input;
          mode = input.storage;
          stage = 'job';
          return storage_view({ storage: mode, networkRoot: input.networkRoot, networkUser: input.networkUser });
        })
        .reply('activate_job', () => ((stage = 'ready'), ACTIVATED));
      const o = await open(script);
      await eventually(() => menu(o.page).count()).toBe(6);
      await menu(o.page).filter({ hasText: 'Ayarlar' }).click();
      await o.page.getByRole('radio', { name: 'Ağ klasörü (iş dosyaları ağ paylaşımında)' }).check();
      await o.page.getByLabel('Ağ kök yolu').fill('\\\\192.168.1.20\\isler');
      await o.page.getByLabel('Kullanıcı adı').fill('ayse');
      await button(o.page, 'Ayarları kaydet').click();
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      expect(await shell_place(o.page).count()).toBe(0);
      expect(args_of(o, 'save_storage_settings')).toMatchObject([
        { input: { storage: 'network', networkRoot: '\\\\192.168.1.20\\isler', networkUser: 'ayse' } },
      ]);

      await o.page.locator('.pick-row', { hasText: JOB.orderNumber }).click();
      await button(o.page, 'Aktif işi yap').click();
      await eventually(() => menu(o.page).allTextContents()).toEqual([
        '▤ İşler',
        '☺ Müşteriler',
        '⚙ Ayarlar',
        '◉ Hesap',
        'ⓘ Hakkında',
      ]);
    });

    it.each([
      { from: 'tolvu', to: 'network', sections: ['▤ İşler', '☺ Müşteriler', '⚙ Ayarlar', '◉ Hesap', 'ⓘ Hakkında'] },
      {
        from: 'network',
        to: 'tolvu',
        sections: ['▤ İşler', '☺ Müşteriler', '⇅ Eşitleme', '⚙ Ayarlar', '◉ Hesap', 'ⓘ Hakkında'],
      },
    ] as const)(
      'reads the sections again when a switch elsewhere moves the job from $from to $to',
      async ({ from, to, sections }) => {
        let mode: StorageMode = from;
        const script = at_stage('ready').reply('shell_sections', () =>
          mode === 'network' ? SECTIONS.filter((x) => x.id !== 'sync') : SECTIONS,
        );
        const o = await open(script);
        await eventually(() => menu(o.page).count()).toBe(from === 'network' ? 5 : 6);
        // The panel's switch keeps the job: the set-up stays done, only the mode changed.
        mode = to;
        await o.send('job-cleared');
        await eventually(() => menu(o.page).allTextContents()).toEqual(sections);
        expect(await heading(o.page).textContent()).toBe('İşler');
      },
    );

    it.each([
      { from: 'tolvu', to: 'network', chosen: 'Ağ klasörü (iş dosyaları ağ paylaşımında)' },
      { from: 'network', to: 'tolvu', chosen: "Tolvu (iş dosyaları Kelpo Tolvu'da, bu bilgisayarda önbellek)" },
    ] as const)(
      'keeps the settings form on the mode in force when a switch elsewhere moves the job from $from to $to',
      async ({ from, to, chosen }) => {
        const ROOT = '\\\\nas\\isler';
        let mode: StorageMode = from;
        let stage: SetupStage = 'ready';
        const script = at_stage('ready')
          .reply('setup_state', () => setup_at(stage))
          .reply('shell_sections', () => (mode === 'network' ? SECTIONS.filter((x) => x.id !== 'sync') : SECTIONS))
          .reply('get_storage_settings', () =>
            storage_view({ storage: mode, networkRoot: ROOT, networkUser: 'ofis', passwordSaved: true }),
          )
          .reply('save_storage_settings', (args) => {
            // As the native side does: another mode ends the active job.
            if (args.input.storage !== mode) stage = 'job';
            mode = args.input.storage;
            return storage_view({
              storage: mode,
              networkRoot: args.input.networkRoot,
              networkUser: args.input.networkUser,
              passwordSaved: true,
            });
          });
        const o = await open(script);
        await eventually(() => menu(o.page).count()).toBe(from === 'network' ? 5 : 6);
        await menu(o.page).filter({ hasText: 'Ayarlar' }).click();
        const form = o.page.getByRole('region', { name: 'Depolama ayarları' });
        await form.waitFor();
        expect(await form.getByRole('radio', { checked: true }).count()).toBe(1);
        expect(await form.getByRole('radio', { name: chosen }).isChecked()).toBe(false);
        // An edit the user has not saved yet.
        await form.getByRole('checkbox', { name: 'Ctrl+Alt+Y ile Aktif İş Kontrolü panelini aç' }).uncheck();

        // The panel's switch keeps the job and tells this window.
        mode = to;
        await o.send('job-cleared');
        await eventually(() => form.getByRole('radio', { name: chosen }).isChecked()).toBe(true);
        expect(
          await form.getByRole('checkbox', { name: 'Ctrl+Alt+Y ile Aktif İş Kontrolü panelini aç' }).isChecked(),
        ).toBe(false);

        await button(o.page, 'Ayarları kaydet').click();
        await eventually(() => form.getByRole('status').textContent()).toBe('Kaydedildi.');
        expect(args_of(o, 'save_storage_settings')).toEqual([
          {
            input: {
              storage: to,
              networkRoot: ROOT,
              networkUser: 'ofis',
              password: null,
              driveLetter: 'Y',
              hotkey: false,
              openExplorer: true,
            },
          },
        ]);
        expect(mode).toBe(to);
        expect(stage).toBe('ready');
        expect(await heading(o.page).textContent()).toBe('Ayarlar');
      },
    );

    it('goes to the job step of the new company when another company is chosen in the account section', async () => {
      let stage: SetupStage = 'ready';
      let company = COMPANY;
      const theirs = order({ id: 'b2', orderNumber: 'BM-0007', customerName: 'Bora Müşterisi' });
      const script = at_stage('ready')
        .reply('setup_state', () => setup_at(stage, { company }))
        .reply('select_company', (args) => {
          company = args.tenantId === OTHER.tenantId ? OTHER : COMPANY;
          stage = 'job';
          return company;
        })
        .reply('read_records', (args) =>
          records_reply(
            args.tenantId === OTHER.tenantId
              ? { tenantId: OTHER.tenantId, orderPages: [[theirs]], customerPages: [[]] }
              : RECORDS,
            args,
          ),
        );
      const o = await open(script);
      await menu(o.page).filter({ hasText: 'Hesap' }).click();
      const picker = o.page.getByRole('region', { name: 'Firma seçimi' });
      await picker.getByRole('combobox').selectOption(OTHER.tenantId);
      await picker.getByRole('button', { name: 'Firmayı seç' }).click();
      await eventually(() => heading(o.page).textContent()).toBe('Aktif işi seçin');
      await o.page.locator('.pick-row', { hasText: theirs.orderNumber }).waitFor();
      expect(await o.page.locator('.pick-row', { hasText: JOB.orderNumber }).count()).toBe(0);
      expect(args_of(o, 'select_company')).toEqual([{ tenantId: OTHER.tenantId }]);
    });
  });

  describe('quit dialog', () => {
    const dialog = (page: Page) => page.getByRole('alertdialog', { name: 'Uygulamadan çık' });
    const WAITING = 'Aktif veya arka plandaki işlerde yükleme ya da son kontrol bekleniyor.';
    const FAILED =
      'Tolvu işlemleri tamamlanamadı. Yine de çıkarsanız yüklenmeyen dosyalar yalnız bu bilgisayarda kalır.';

    it.each(
      // One case a line.
      // prettier-ignore
      [
        { name: 'a wait that returns 3', press: 'Yüklenmesini bekle ve çık', answer: 3, text: FAILED, buttons: ['Yine de çık', 'Vazgeç'], sent: [{ wait: true }] },
        { name: 'a wait that returns 0', press: 'Yüklenmesini bekle ve çık', answer: 0, text: WAITING, buttons: ['Yüklenmesini bekle ve çık', 'Yine de çık', 'Vazgeç'], sent: [{ wait: true }] },
        { name: '"Yine de çık" that returns 2', press: 'Yine de çık', answer: 2, text: FAILED, buttons: ['Yine de çık', 'Vazgeç'], sent: [{ wait: false }] },
      ],
    )('$name', async ({ press, answer, text, buttons, sent }) => {
      const script = at_stage('ready');
      const o = await open(script);
      await shell_place(o.page).waitFor();
      await o.send('tray-quit', 4);
      const d = dialog(o.page);
      expect(await d.locator('#quit-text').textContent()).toBe(WAITING);
      expect(await d.textContent()).not.toContain('4');
      const release = hold_next(script, 'quit_app');
      await button(o.page, press).click();
      if (press === 'Yüklenmesini bekle ve çık') {
        await eventually(() => d.getByRole('status').textContent()).toBe(' Yüklemeler bekleniyor…');
        expect(await button(o.page, press).isDisabled()).toBe(true);
      }
      await release(answer);
      // The text a wait that returns 0 leaves is the one shown before it: wait for the answer itself.
      await o.settle();
      await eventually(() => d.locator('#quit-text').textContent()).toBe(text);
      expect(await d.getByRole('button').allTextContents()).toEqual(buttons);
      expect(await d.getByRole('status').count()).toBe(0);
      expect(args_of(o, 'quit_app')).toEqual(sent);
    });

    it('"Vazgeç" closes at once, and a wait that returns later changes nothing', async () => {
      const script = at_stage('ready');
      const o = await open(script);
      await shell_place(o.page).waitFor();
      await o.send('tray-quit', 1);
      const release = hold_next(script, 'quit_app');
      await button(o.page, 'Yüklenmesini bekle ve çık').click();
      await button(o.page, 'Vazgeç').click();
      expect(await dialog(o.page).count()).toBe(0);
      await eventually(() => count(o, 'cancel_quit')).toBe(1);
      await release(5);
      await o.settle();
      expect(await dialog(o.page).count()).toBe(0);
      expect(await toast(o.page).count()).toBe(0);
    });

    const focused = (page: Page) => page.evaluate(() => document.activeElement?.textContent ?? null);

    it('keeps Tab and Shift+Tab among its buttons, starting from the first', async () => {
      const o = await open(at_stage('ready'));
      await shell_place(o.page).waitFor();
      await o.send('tray-quit', 1);
      await dialog(o.page).waitFor();
      await eventually(() => focused(o.page)).toBe('Yüklenmesini bekle ve çık');
      const walk: (string | null)[] = [];
      for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
        await o.page.keyboard.press(key);
        walk.push(await focused(o.page));
      }
      expect(walk).toEqual(['Yine de çık', 'Vazgeç', 'Yüklenmesini bekle ve çık', 'Vazgeç', 'Yine de çık']);
    });

    it.each(
      // One case a line.
      // prettier-ignore
      [
        { name: 'Escape answers as "Vazgeç"', keys: ['Escape'], sent: [], cancelled: 1, open: 0 },
        { name: 'Enter presses the focused button', keys: ['Tab', 'Enter'], sent: [{ wait: false }], cancelled: 0, open: 1 },
      ],
    )('$name', async ({ keys, sent, cancelled, open: left }) => {
      const o = await open(at_stage('ready').reply('quit_app', 2));
      await shell_place(o.page).waitFor();
      await o.send('tray-quit', 1);
      await dialog(o.page).waitFor();
      await eventually(() => focused(o.page)).toBe('Yüklenmesini bekle ve çık');
      for (const key of keys) await o.page.keyboard.press(key);
      await o.settle();
      await eventually(() => count(o, 'cancel_quit')).toBe(cancelled);
      expect(args_of(o, 'quit_app')).toEqual(sent);
      expect(await dialog(o.page).count()).toBe(left);
    });

    it('closes and shows the failure of quit_app in the toast', async () => {
      const o = await open(at_stage('ready').reply('quit_app', fail('Çıkış tamamlanamadı.')));
      await shell_place(o.page).waitFor();
      await o.send('tray-quit', 1);
      await button(o.page, 'Yine de çık').click();
      await eventually(() => toast(o.page).textContent()).toBe('Çıkış tamamlanamadı. Kapat');
      expect(await dialog(o.page).count()).toBe(0);
    });
  });

  describe('hostile service texts are shown as text', () => {
    const HOSTILE = '<img src=x onerror=alert(1)>';
    const HTML_NOTICE = '<b>Oturum</b> <script>alert(2)</script> sona erdi';
    it.each([
      {
        name: 'the checking line',
        script: () => main_native({}).reply('auth_status', signed_out({ resuming: true, notice: HTML_NOTICE })),
        act: async () => undefined,
        shown: HTML_NOTICE,
      },
      {
        name: 'the company list',
        script: () =>
          at_stage('company')
            .reply('auth_status', signed_in({ selectedCompany: null }))
            .reply('list_companies', [{ tenantId: 'h', tenantName: HOSTILE }]),
        act: async (page: Page) => page.getByLabel('Çalışacağınız firma').waitFor(),
        shown: HOSTILE,
      },
      {
        name: 'the signed-in e-mail',
        script: () => at_stage('company').reply('auth_status', signed_in({ email: HOSTILE, selectedCompany: null })),
        act: async (page: Page) => button(page, 'Geri').click(),
        shown: HOSTILE,
      },
      {
        name: 'the job list, the dropped-job notice and the activation label',
        script: () =>
          at_stage('job', { unavailable: HTML_NOTICE })
            .reply('read_records', (args) =>
              records_reply(
                { ...RECORDS, orderPages: [[order({ id: 'h', orderNumber: HOSTILE, customerName: HOSTILE })]] },
                args,
              ),
            )
            .reply('activate_job', () => new Promise(() => undefined)),
        act: async (page: Page) => {
          expect(await page.locator('.pick-row').textContent()).toBe(`${HOSTILE}${HOSTILE}—`);
          await page.getByText(`Aktif iş artık kullanılamıyor: ${HTML_NOTICE}`, { exact: true }).waitFor();
          await page.locator('.pick-row').click();
          await button(page, 'Aktif işi yap').click();
        },
        shown: `Aktif iş açılıyor: ${HOSTILE}…`,
      },
      {
        name: 'the toast',
        script: () => main_native({ auth_status: fail(HOSTILE) }),
        act: async () => undefined,
        shown: `${HOSTILE} Kapat`,
      },
      {
        name: 'the notice banner',
        script: () => at_stage('ready').reply('auth_status', signed_in({ notice: HTML_NOTICE })),
        act: async () => undefined,
        shown: HTML_NOTICE,
      },
      {
        name: 'the storage form',
        script: () =>
          at_stage('storage')
            .reply(
              'get_storage_settings',
              storage_view({
                storage: 'network',
                networkRoot: HOSTILE,
                driveWarning: HOSTILE,
                hotkeyProblem: HTML_NOTICE,
              }),
            )
            .reply('test_network', { reachable: false, customersFolder: false, writeOk: null, message: HOSTILE }),
        act: async (page: Page) => button(page, 'Bağlantıyı test et').click(),
        shown: HOSTILE,
      },
    ])('in $name', async ({ script, act, shown }) => {
      const o = await open(script());
      await act(o.page);
      await o.page.getByText(shown, { exact: true }).first().waitFor({ state: 'attached' });
      expect(await o.page.locator('img[src="x"], #root b:text("Oturum"), #root script').count()).toBe(0);
      expect(dialogs).toEqual([]);
    });
  });

  describe('accessibility', () => {
    async function serious(page: Page): Promise<string[]> {
      await page.clock.resume();
      await page.evaluate(await axeSource);
      return page.evaluate(async () => {
        const axe = (
          window as unknown as {
            axe: {
              run(
                context: Document,
              ): Promise<{ violations: { id: string; impact: string | null; nodes: { target: unknown[] }[] }[] }>;
            };
          }
        ).axe;
        const result = await axe.run(document);
        return result.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => JSON.stringify(n.target)).join(', ')}`);
      });
    }

    it.each([
      {
        name: 'signed out',
        script: () => main_native({ auth_status: signed_out() }),
        ready: (page: Page) => button(page, 'Giriş yap').waitFor(),
      },
      {
        name: 'the code',
        // Still waiting for the browser when a check comes due while the page is examined.
        script: () =>
          main_native({ begin_login: { displayCode: 'K7P-4QX' } }).reply(
            'auth_status',
            signed_out(),
            signed_out({ pending: true }),
          ),
        ready: async (page: Page) => {
          await button(page, 'Giriş yap').click();
          await page.getByRole('status', { name: 'Giriş doğrulama kodu' }).waitFor();
        },
      },
      {
        name: 'an error',
        script: () =>
          main_native({ auth_status: fail('Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.') }),
        ready: (page: Page) => toast(page).getByRole('button', { name: 'Kapat' }).waitFor(),
      },
      { name: 'signed in', script: () => at_stage('company'), ready: (page: Page) => button(page, 'Geri').click() },
      {
        name: 'the company step',
        script: () => at_stage('company').reply('auth_status', signed_in({ selectedCompany: null })),
        ready: (page: Page) => page.getByLabel('Çalışacağınız firma').waitFor(),
      },
      {
        name: 'the storage step',
        script: () =>
          at_stage('storage')
            .reply(
              'get_storage_settings',
              storage_view({
                storage: 'network',
                networkRoot: '\\\\192.168.1.20\\isler',
                passwordSaved: true,
                driveWarning: 'Y: sürücüsü başka bir bağlantı tarafından kullanılıyor.',
              }),
            )
            .reply('save_storage_settings', fail('Ayar kaydedilemedi.')),
        ready: async (page: Page) => {
          await button(page, 'Kaydet ve devam').click();
          await page.getByText('Ayar kaydedilemedi.').waitFor();
        },
      },
      {
        name: 'the job step',
        script: () => at_stage('job', { unavailable: 'Bu sipariş iptal edilmiş.' }),
        ready: (page: Page) => page.locator('.pick-row').first().click(),
      },
      {
        name: 'the quit dialog',
        script: () => at_stage('job'),
        ready: async (page: Page) => {
          await page.locator('.pick-row').first().waitFor();
          await opened!.send('tray-quit', 2);
          await page.getByRole('alertdialog', { name: 'Uygulamadan çık' }).waitFor();
        },
      },
    ])('$name has no serious or critical violation', async ({ script, ready }) => {
      const o = await open(script());
      await ready(o.page);
      expect(await serious(o.page)).toEqual([]);
    });
  });
});
