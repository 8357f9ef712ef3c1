// Debian's Chromium driven through playwright-core, with a fake of the object
// the native host injects and a record of everything the policy refused.
import { chromium, type Browser, type Page } from 'playwright-core';
import type { CommandName } from '../../src/shell/commands';
import { settle, type Replies } from '../../src/test/fake-shell';

export const CHROMIUM = process.env.KELPO_CHROMIUM ?? '/usr/bin/chromium';

/**
 * Runs before any page script: records policy violations and installs a
 * frozen bridge with the host's shape. Calls go to the test through an
 * exposed function and come back as the host's JSON envelope.
 */
export function fake_host_script(label: string): string {
  return `(() => {
  const violations = [];
  Object.defineProperty(window, '__violations', { value: violations });
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(e.effectiveDirective + ' refused ' + (e.blockedURI || 'inline'));
  }, true);
  const registry = new Map();
  const shell = {
    label: ${JSON.stringify(label)},
    invoke(cmd, args) {
      return window.__fakeInvoke(cmd, JSON.stringify(args)).then((text) => {
        const envelope = JSON.parse(text);
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      });
    },
    appVersion() { return Promise.resolve('0.1.7'); },
    listen(event, handler) {
      if (!registry.has(event)) registry.set(event, new Set());
      registry.get(event).add(handler);
      return Promise.resolve(() => { registry.get(event).delete(handler); });
    },
    deliver(event, payload) {
      for (const handler of [...(registry.get(event) || [])]) {
        try { handler(payload === undefined ? null : payload); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__KELPO_SHELL__', { value: Object.freeze(shell) });
})();`;
}

export async function launch(): Promise<Browser> {
  // launch() starts Chromium with a fresh temporary profile of its own.
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

/**
 * A handler typed as the unit tests' fake shell: each command answers as
 * `replies` states (its own reply type, `fail(text)` or a function of the
 * typed arguments), so a reply of the wrong shape does not compile; a command
 * not stated fails with a text naming it. The object is read at each call, so
 * a test may change an answer while the page runs.
 */
export function replying(replies: Replies): Handler {
  return (cmd, args) => settle(cmd, replies[cmd as CommandName], args);
}

export interface OpenedPage {
  page: Page;
  /** Every command the page called, in order. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Policy violations, console errors and uncaught errors seen so far. */
  problems(): Promise<string[]>;
  close(): Promise<void>;
}

/**
 * Opens `url` in a new context whose bridge answers with `handler`: its value
 * resolves the call, a thrown text rejects it (as the host's failure text).
 * `prepare` runs on the new page before it loads.
 */
export async function open_page(
  browser: Browser,
  url: string,
  label: string,
  handler: Handler,
  prepare?: (page: Page) => Promise<void>,
): Promise<OpenedPage> {
  const context = await browser.newContext();
  const page = await context.newPage();
  // Runs before the page loads: fake clocks, dialog answers.
  await prepare?.(page);
  const calls: OpenedPage['calls'] = [];
  const seen: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') seen.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => seen.push(`page error: ${error.message}`));
  await page.exposeFunction('__fakeInvoke', async (cmd: string, argsJson: string) => {
    const args = JSON.parse(argsJson) as Record<string, unknown>;
    calls.push({ cmd, args });
    try {
      return JSON.stringify({ ok: true, value: (await handler(cmd, args)) ?? null });
    } catch (reason) {
      return JSON.stringify({ ok: false, error: String(reason) });
    }
  });
  await page.addInitScript(fake_host_script(label));
  await page.goto(url);
  return {
    page,
    calls,
    async problems() {
      const violations = await page.evaluate(() => [...((window as unknown as { __violations: string[] }).__violations ?? [])]);
      return [...seen, ...violations.map((v) => `policy: ${v}`)];
    },
    close: () => context.close(),
  };
}
