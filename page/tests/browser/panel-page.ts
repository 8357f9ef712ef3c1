// Opens the shipped panel face in Chromium with a fake clock and a scripted
// native side, and waits for the page to finish what its last clock step started.
import type { Browser, Locator, Page } from 'playwright-core';
import { fake_host_script, launch, open_page, type OpenedPage } from './chromium';
import type { EventName } from '../../src/shell/commands';
import type { PayloadArgs, ScriptedNative } from '../../src/test/native';
import { panel_native } from './panel-service';
import { html_policy } from './policy';
import { serve_page, type PageServer } from './server';

/** The fake clock starts here: 10 March 2026, 09:00 UTC. */
export const T0 = Date.parse('2026-03-10T09:00:00Z');

export interface PanelPage extends OpenedPage {
  /** Moves the fake clock on, firing due timers, then waits for the answers. */
  tick(ms: number): Promise<void>;
  /** Sends an event as the host does, then waits for the answers. */
  send<E extends EventName>(event: E, ...payload: PayloadArgs<E>): Promise<void>;
  /** Hands the page a payload outside the contract, bypassing the host: what a page must survive. */
  deliver_unchecked<E extends EventName>(event: E, payload: unknown): Promise<void>;
}

export async function open_panel(browser: Browser, origin: string, native: ScriptedNative): Promise<PanelPage> {
  const opened = await open_page(browser, origin + '/', native, {
    prepare: async (page: Page) => {
      // A locator that finds nothing fails the test within the test's time limit, with room for
      // a busy machine, where opening the page alone took more than 8 s.
      page.setDefaultTimeout(30_000);
      await page.clock.install({ time: T0 - 60_000 });
      await page.clock.pauseAt(T0);
    },
  });
  const settle = () => opened.settle();
  const panel: PanelPage = {
    ...opened,
    async tick(ms) {
      await opened.page.clock.runFor(ms);
      await settle();
    },
    async send(event, ...payload) {
      await opened.send(event, ...payload);
      await settle();
    },
    async deliver_unchecked(event, payload) {
      await opened.page.evaluate(([e, p]) => window.__KELPO_SHELL__!.deliver(e, p), [event, payload] as const);
      await settle();
    },
  };
  await opened.page.locator('.panel-page').waitFor();
  // The polls start on timers set once the panel's state is drawn: due at once, on the next step.
  await settle();
  await panel.tick(0);
  return panel;
}

/**
 * Registers the hooks of a file of panel tests: one browser and one page
 * server for the file, one page per test, closed after a check that the
 * policy refused nothing and the page logged no error.
 */
export function panel_suite(hooks: {
  beforeAll: (fn: () => Promise<void>) => void;
  afterEach: (fn: () => Promise<void>) => void;
  afterAll: (fn: () => Promise<void>) => void;
  expectNoProblems: (problems: string[]) => void;
  distDir: () => string;
}): (native?: ScriptedNative) => Promise<PanelPage> {
  let browser: Browser;
  let server: PageServer;
  let current: PanelPage | undefined;
  hooks.beforeAll(async () => {
    browser = await launch();
    server = await serve_page(hooks.distDir(), html_policy(fake_host_script('panel')));
  });
  hooks.afterEach(async () => {
    if (current) hooks.expectNoProblems(await current.problems());
    await current?.close();
    current = undefined;
  });
  hooks.afterAll(async () => {
    await server?.close();
    await browser?.close();
  });
  return async (native = panel_native()) => {
    current = await open_panel(browser, server.origin, native);
    return current;
  };
}

export const text = (locator: Locator) => locator.textContent();
export const texts = (locator: Locator) => locator.allTextContents();
export const button = (p: PanelPage, name: string) => p.page.getByRole('button', { name, exact: true });
