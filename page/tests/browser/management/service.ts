// A scripted stand-in for the native side of the management screens, and the
// page that shows them in Chromium under the host's content policy with a
// fake clock.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { expect, inject } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { ManagementShellProps } from '../../../src/management/ManagementShell';
import type { ActiveSyncView, ChosenJob, Company, ShellSection, SyncStatus, UpdateInfo } from '../../../src/shell/commands';
import { records_reply, type FakeRecords } from '../../../src/test/records';
import { fake_host_script, launch, open_page, type OpenedPage } from '../chromium';
import { html_policy } from '../policy';
import { serve_page, type PageServer } from '../server';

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
export const JOB: ChosenJob = { id: '11111111-1111-4111-8111-111111111111', orderNumber: '2041', customerName: 'Ada Ltd' };

export function sync_status(fields: Partial<SyncStatus> = {}): SyncStatus {
  return {
    phase: 'idle',
    scanning: false,
    watching: true,
    drained: false,
    requestedScan: 1,
    completedScan: 1,
    transferredBytes: 0,
    problem: null,
    downloadDone: 0,
    downloadTotal: 0,
    currentFile: null,
    currentBytes: 0,
    lastSync: null,
    pending: [],
    uploading: null,
    conflicts: [],
    errors: [],
    localDeleted: [],
    remoteDeleted: [],
    localCount: 0,
    remoteCount: 0,
    matched: 0,
    ...fields,
  };
}

export function sync_view(fields: Partial<ActiveSyncView> = {}, status: Partial<SyncStatus> = {}): ActiveSyncView {
  return {
    tenantId: COMPANY.tenantId,
    jobId: JOB.id,
    folder: '/home/u/.local/share/KelpoDesktop/cache/t1/Müşteriler/Ada Ltd/2026/2041',
    notice: null,
    mode: 'tolvu',
    drive: null,
    status: sync_status(status),
    paused: false,
    ...fields,
  };
}

/** The native side as the screens see it; tests change its fields between steps. */
export class FakeService {
  sections: ShellSection[] | string = SECTIONS;
  autostart: boolean | string = true;
  pending: UpdateInfo | null = null;
  /** The reply of check_update, or a failure text. */
  check: UpdateInfo | null | { fail: string } = null;
  records: FakeRecords = { tenantId: COMPANY.tenantId, orderPages: [[]], customerPages: [[]] };
  sync: ActiveSyncView | null = sync_view();
  storage = { driveLetter: 'Y' };
  /** Failure texts by command name: the command fails with it while set. */
  fail: Record<string, string> = {};
  /** Commands whose answer is held back until `release` is called. */
  hold = new Set<string>();
  private held: (() => void)[] = [];

  release(): void {
    for (const go of this.held.splice(0)) go();
  }

  handler = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    if (this.hold.has(cmd)) await new Promise<void>((go) => this.held.push(go));
    const failure = this.fail[cmd];
    if (failure !== undefined) throw failure;
    switch (cmd) {
      case 'shell_sections':
        if (typeof this.sections === 'string') throw this.sections;
        return this.sections;
      case 'get_autostart':
        if (typeof this.autostart === 'string') throw this.autostart;
        return this.autostart;
      case 'set_autostart':
        this.autostart = args.enabled as boolean;
        return null;
      case 'pending_update':
        return this.pending;
      case 'check_update':
        if (this.check !== null && 'fail' in this.check) throw this.check.fail;
        if (this.check) this.pending = this.check;
        return this.check;
      case 'install_update':
        return new Promise(() => undefined); // the installer takes over: no answer
      case 'read_records':
        return records_reply(this.records, args);
      case 'sync_status':
        return this.sync;
      case 'get_storage_settings':
        return {
          storage: 'tolvu',
          networkRoot: '',
          networkUser: '',
          passwordSaved: false,
          driveLetter: this.storage.driveLetter,
          driveWarning: null,
          hotkey: true,
          openExplorer: true,
          hotkeyProblem: null,
          info: null,
        };
      case 'list_companies':
        return [COMPANY, { tenantId: 't2', tenantName: 'Bora Matbaa' }];
      case 'select_company':
        return [COMPANY, { tenantId: 't2', tenantName: 'Bora Matbaa' }].find((c) => c.tenantId === args.tenantId);
      case 'mount_drive':
        return { mounted: true, letter: 'Y', suggestion: null, message: '' };
      case 'unmount_drive':
      case 'panel_open_folder':
      case 'set_sync_paused':
      case 'retry_sync_errors':
      case 'delete_tolvu_files':
        return null;
      default:
        throw `unexpected ${cmd}`;
    }
  };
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
  service: FakeService;
}

/** One page per test file, with a fake clock; each test shows a fresh shell in it. */
export async function start(): Promise<Screens> {
  const browser = await launch();
  const server = await serve_page(inject('harnessDir'), html_policy(fake_host_script('main')));
  const s = { browser, server, service: new FakeService() } as Screens;
  s.opened = await open_page(browser, server.origin + '/', 'main', (cmd, args) => s.service.handler(cmd, args), async (page) => {
    await page.clock.install({ time: new Date('2026-11-05T08:59:00Z') });
  });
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
 * Shows a new shell answered by `service`. From here on timers fire only when
 * the test lets the clock run.
 */
export async function show(s: Screens, service: FakeService, input: Partial<ShellInput> = {}): Promise<OpenedPage> {
  s.service = service;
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
  s.opened.calls.splice(0);
  await rerender(page, { ...SHELL, ...input }, true);
  return s.opened;
}

export async function rerender(page: Page, input: ShellInput, rebuild = false): Promise<void> {
  await page.evaluate(([props, again]) => window.__harness.showShell(props, again), [input, rebuild] as const);
}

export async function asked(page: Page): Promise<[string, unknown][]> {
  return page.evaluate(() => window.__harness.asked.slice());
}

/** Sends an event as the host does. */
export async function deliver(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(([e, p]) => window.__KELPO_SHELL__!.deliver(e, p), [event, payload] as const);
}

/** Lets the fake clock run, so chained timers fire and their answers arrive. */
export async function tick(page: Page, ms: number): Promise<void> {
  await page.clock.runFor(ms);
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
    const axe = (window as unknown as { axe: { run: (ctx: unknown, options: unknown) => Promise<{ violations: { id: string; impact: string; nodes: { target: unknown }[] }[] }> } }).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => JSON.stringify(n.target)) }));
  });
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.targets.join(', ')}`);
}
