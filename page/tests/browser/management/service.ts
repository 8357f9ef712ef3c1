// The management screens' native side as their tests script it, and the page
// that shows them in Chromium under the host's content policy with a fake
// clock.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { expect, inject } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { ManagementShellProps } from '../../../src/management/ManagementShell';
import type { ActiveSyncView, ChosenJob, Company, ShellSection, SyncStatus } from '../../../src/shell/commands';
import { ScriptedNative, fail, type Answer, type Replies } from '../../../src/test/native';
import { records_reply, type FakeRecords } from '../../../src/test/records';
import { storage_view, sync_status } from '../../../src/test/replies';
import { fake_host_script, launch, open_page, type OpenedPage } from '../chromium';
import { html_policy } from '../policy';
import { serve_page, type PageServer } from '../server';

export { fail } from '../../../src/test/native';

export const SECTIONS: ShellSection[] = [
  { id: 'jobs', label: 'İşler' },
  { id: 'customers', label: 'Müşteriler' },
  { id: 'sync', label: 'Eşitleme' },
  { id: 'settings', label: 'Ayarlar' },
  { id: 'account', label: 'Hesap' },
  { id: 'about', label: 'Hakkında' },
];

/** Every failure text of `read_records`, which both record screens show as they come. */
export const READ_FAILURES = [
  'Bu firmanın kayıtlarına erişim izniniz bulunmuyor.',
  'Müşteri ve sipariş bağlantısı sunucuda henüz etkin değil.',
  'Müşteri ve sipariş kayıtları şu anda alınamıyor. Tekrar deneyin.',
  'Kayıtlar doğrulanamadı.',
  'Kayıtların firma bilgisi doğrulanamadı.',
  'Oturum yenilendi, işlem yeniden denenecek.',
  'Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.',
];

export const COMPANY: Company = { tenantId: 't1', tenantName: 'Deniz Ambalaj Sanayi ve Ticaret A.Ş.' };
export const JOB: ChosenJob = {
  id: '11111111-1111-4111-8111-111111111111',
  orderNumber: '2041',
  customerName: 'Ada Ltd',
};

export function sync_view(fields: Partial<ActiveSyncView> = {}, status: Partial<SyncStatus> = {}): ActiveSyncView {
  return {
    tenantId: COMPANY.tenantId,
    jobId: JOB.id,
    folder: '/home/u/.local/share/KelpoDesktop/cache/t1/Müşteriler/Ada Ltd/2026/2041',
    notice: null,
    mode: 'tolvu',
    drive: null,
    status: sync_status({ drained: false, ...status }),
    paused: false,
    ...fields,
  };
}

/** `read_records` answered page by page from `data`. */
export function serving(data: FakeRecords): Answer<'read_records'> {
  return (args) => records_reply(data, args);
}

/**
 * The native side as the screens see it: every section, autostart on, no
 * release, no records, the active job up to date, drive letter Y; `replies`
 * replaces any of these and adds others. A command without an answer fails
 * with a text that names it.
 */
export function management_native(replies: Replies = {}): ScriptedNative {
  const companies: Company[] = [COMPANY, { tenantId: 't2', tenantName: 'Bora Matbaa' }];
  return new ScriptedNative('main', {
    shell_sections: SECTIONS,
    get_autostart: true,
    set_autostart: null,
    pending_update: null,
    check_update: null,
    // The installer takes over: no answer.
    install_update: () => new Promise(() => undefined),
    read_records: serving({ tenantId: COMPANY.tenantId, orderPages: [[]], customerPages: [[]] }),
    sync_status: sync_view(),
    get_storage_settings: storage_view(),
    list_companies: companies,
    select_company: (args) => companies.find((c) => c.tenantId === args.tenantId) ?? fail('Firma bulunamadı.'),
    mount_drive: { mounted: true, letter: 'Y', suggestion: null, message: '' },
    unmount_drive: null,
    panel_open_folder: null,
    set_sync_paused: null,
    retry_sync_errors: null,
    delete_tolvu_files: null,
    ...replies,
  });
}

type ShellInput = Omit<ManagementShellProps, 'onActivate' | 'onCompany' | 'onSettled' | 'onSignIn' | 'onSignOut'>;

export const SHELL: ShellInput = {
  email: 'ayse@deniz.example',
  company: COMPANY,
  job: JOB,
  activating: null,
  busy: false,
  startSection: null,
};

const require = createRequire(import.meta.url);

export interface Screens {
  browser: Browser;
  server: PageServer;
  opened: OpenedPage;
}

// The page each test file's screens are shown in, by its Playwright page.
const shown_in = new WeakMap<Page, OpenedPage>();

/** One page per test file, with a fake clock; each test shows a fresh shell in it. */
export async function start(): Promise<Screens> {
  const browser = await launch();
  const server = await serve_page(inject('harnessDir'), html_policy(fake_host_script('main')));
  const s = { browser, server } as Screens;
  s.opened = await open_page(browser, server.origin + '/', management_native(), {
    prepare: async (page) => {
      await page.clock.install({ time: new Date('2026-11-05T08:59:00Z') });
    },
  });
  shown_in.set(s.opened.page, s.opened);
  await s.opened.page.waitForFunction(() => '__harness' in window);
  return s;
}

/** At the end: nothing the policy refused, no page error. */
export async function finish(s: Screens): Promise<void> {
  if (s?.opened) expect(await s.opened.problems()).toEqual([]);
  await s?.opened?.close();
  await s?.server?.close();
  await s?.browser?.close();
}

/**
 * Shows a new shell answered by `native`. From here on timers fire only when
 * the test lets the clock run.
 */
export async function show(s: Screens, native: ScriptedNative, input: Partial<ShellInput> = {}): Promise<OpenedPage> {
  s.opened.use(native);
  const page = s.opened.page;
  // The pause lies a moment ahead of the page's clock; on a loaded machine that moment can pass
  // before the pause arrives, and the clock cannot go back: then a later moment is taken.
  for (let ahead = 100; ; ahead *= 4) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + ahead);
      break;
    } catch (error) {
      if (ahead >= 6400) throw error;
    }
  }
  await page.evaluate(() => window.__harness.asked.splice(0));
  await rerender(page, { ...SHELL, ...input }, true);
  return s.opened;
}

export async function rerender(page: Page, input: ShellInput, rebuild = false): Promise<void> {
  await page.evaluate(([props, again]) => window.__harness.showShell(props, again), [input, rebuild] as const);
}

export async function asked(page: Page): Promise<[string, unknown][]> {
  return page.evaluate(() => window.__harness.asked.slice());
}

/**
 * Lets the fake clock run, so chained timers fire, and waits for their answers. It first waits
 * for the answers so far, so the timers they set are there to fire.
 */
export async function tick(page: Page, ms: number): Promise<void> {
  const opened = shown_in.get(page);
  await opened?.settle();
  await page.clock.runFor(ms);
  await opened?.settle();
}

let axeSource: string | undefined;

/** Runs axe-core on the page; answers the serious and critical violations. */
export async function serious_violations(page: Page): Promise<string[]> {
  axeSource ??= await readFile(require.resolve('axe-core/axe.min.js'), 'utf8');
  // axe-core waits on timers of its own.
  await page.clock.resume();
  // Evaluated through the debugging protocol, so the page's policy is not involved.
  await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const axe = (
      window as unknown as {
        axe: {
          run: (
            ctx: unknown,
            options: unknown,
          ) => Promise<{ violations: { id: string; impact: string; nodes: { target: unknown }[] }[] }>;
        };
      }
    ).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      targets: v.nodes.map((n) => JSON.stringify(n.target)),
    }));
  });
  return found
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.targets.join(', ')}`);
}
