// Debian's Chromium driven through playwright-core, with the bridge object the
// native host injects put in front of the test's scripted native side, and a
// record of everything the policy refused.
import { chromium, type Browser, type Page } from 'playwright-core';
import type { EventName } from '../../src/shell/commands';
import type { PayloadArgs, ScriptedNative } from '../../src/test/native';

export const CHROMIUM = process.env.KELPO_CHROMIUM ?? '/usr/bin/chromium';

/**
 * Runs before any page script: records policy violations and installs a
 * frozen bridge with the host's shape in front of the test's scripted native
 * side. Calls go to it through exposed functions and come back as the host's
 * JSON envelope; subscriptions are told to it, so that it holds events as the
 * host does and hands a held one over when the page listens.
 */
export function fake_host_script(label: string): string {
  return `(() => {
  const violations = [];
  Object.defineProperty(window, '__violations', { value: violations });
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(e.effectiveDirective + ' refused ' + (e.blockedURI || 'inline'));
  }, true);
  void window.__fakeLoaded();
  // Bridge calls and subscriptions sent and not yet answered on this page,
  // counted until the answer is handed over to the page's code.
  let pending = 0;
  const counted = (promise) => {
    pending++;
    return promise.finally(() => { pending--; });
  };
  Object.defineProperty(window, '__fakePending', { get: () => pending });
  const registry = new Map();
  const deliver = (event, payload) => {
    for (const handler of [...(registry.get(event) || [])]) {
      try { handler(payload === undefined ? null : payload); } catch (e) { console.error(e); }
    }
  };
  const shell = {
    label: ${JSON.stringify(label)},
    invoke(cmd, args) {
      return counted(window.__fakeInvoke(cmd, JSON.stringify(args))).then((text) => {
        const envelope = JSON.parse(text);
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      });
    },
    appVersion() { return Promise.resolve('0.1.7'); },
    listen(event, handler) {
      if (!registry.has(event)) registry.set(event, new Set());
      registry.get(event).add(handler);
      let done = false;
      const unsubscribe = () => {
        if (done) return;
        done = true;
        registry.get(event).delete(handler);
        void window.__fakeUnlisten(event);
      };
      return counted(window.__fakeListen(event)).then((held) => {
        if (held !== null) queueMicrotask(() => deliver(event, JSON.parse(held)));
        return unsubscribe;
      });
    },
    deliver,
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

export interface OpenedPage {
  page: Page;
  /** The native side that answers the page now. */
  readonly native: ScriptedNative;
  /** Every command the page called of the native side that answers it now, in order. */
  readonly calls: ScriptedNative['calls'];
  /** From now on `next` answers the page, which keeps its subscriptions. */
  use(next: ScriptedNative): void;
  /** Waits until no call that is not held back waits for its answer and the page has taken the answers in and drawn them. */
  settle(): Promise<void>;
  /** Sends an event as the host does and waits until the page has it (or the native side held it). */
  send<E extends EventName>(event: E, ...payload: PayloadArgs<E>): Promise<void>;
  /** Policy violations, console errors and uncaught errors seen so far. */
  problems(): Promise<string[]>;
  close(): Promise<void>;
}

export interface OpenOptions {
  /** The window label the bridge reports; the native side's own by default. */
  label?: string;
  /** Runs on the new page before it loads: fake clocks, dialog answers. */
  prepare?: (page: Page) => Promise<void>;
}

/** Opens `url` in a new context whose bridge is answered by `native`. */
export async function open_page(
  browser: Browser,
  url: string,
  native: ScriptedNative,
  options: OpenOptions = {},
): Promise<OpenedPage> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await options.prepare?.(page);
  let current = native;
  // Every native side that has answered this page: a call held back by one
  // stays held after the next one takes over.
  const answering = [native];
  const seen: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') seen.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => seen.push(`page error: ${error.message}`));
  await page.exposeFunction('__fakeInvoke', async (cmd: string, argsJson: string) => {
    try {
      return JSON.stringify({
        ok: true,
        value: (await current.invoke(cmd, JSON.parse(argsJson) as Record<string, unknown>)) ?? null,
      });
    } catch (reason) {
      return JSON.stringify({ ok: false, error: String(reason) });
    }
  });
  await page.exposeFunction('__fakeLoaded', () => current.reloaded());
  await page.exposeFunction('__fakeListen', (event: string) => {
    const held = current.listened(event);
    return held ? JSON.stringify(held.payload) : null;
  });
  await page.exposeFunction('__fakeUnlisten', (event: string) => current.unlistened(event));
  const deliver = (event: string, payload: unknown) =>
    page.evaluate(([e, p]) => window.__KELPO_SHELL__!.deliver(e, p), [event, payload] as const);
  native.connect(deliver);
  await page.addInitScript(fake_host_script(options.label ?? native.label));
  await page.goto(url);
  return {
    page,
    get native() {
      return current;
    },
    get calls() {
      return current.calls;
    },
    use(next) {
      next.connect(deliver);
      next.follow(current);
      current = next;
      answering.push(next);
    },
    async settle() {
      // Quiet means: the native side answers nothing, and every call the page
      // still waits for is one held back on purpose. The page's own count closes
      // the gaps the native side cannot see: a call on its way there, and an
      // answer on its way back.
      let quiet = 0;
      for (let round = 0; round < 200 && quiet < 3; round++) {
        // A message to itself lets the page run one task first: React renders and runs its
        // effects in tasks of their own, which the faked clock does not stop.
        const pending = await page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve((window as unknown as { __fakePending: number }).__fakePending);
              channel.port2.postMessage(null);
            }),
        );
        const held = answering.reduce((sum, n) => sum + n.held_back, 0);
        quiet = current.busy === 0 && pending === held ? quiet + 1 : 0;
      }
    },
    send: async (event, ...payload) => {
      await current.send(event, ...payload);
    },
    async problems() {
      const violations = await page.evaluate(() => [
        ...((window as unknown as { __violations: string[] }).__violations ?? []),
      ]);
      return [...seen, ...violations.map((v) => `policy: ${v}`)];
    },
    close: () => context.close(),
  };
}
