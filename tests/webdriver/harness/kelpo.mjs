// The real program under WebDriver: a dev service, WebKitWebDriver on a free port, and the
// program started by the driver with `--automation` on the throw-away desktop (the test runs
// inside scripts/gui-session), with a fresh HOME and so a fresh data folder. A test gets a
// `Kelpo` object: the WebDriver session on the page plus helpers to find, click, type, wait,
// switch windows, call commands through the page's own bridge and save screenshots.
//
//   import { test } from 'node:test';
//   import { startKelpo } from './harness/kelpo.mjs';
//
//   test('the sign-in button opens the browser', async (t) => {
//     const kelpo = await startKelpo(t);
//     await kelpo.click(await kelpo.findByRole('button', 'Giriş yap'));
//     const url = await kelpo.waitFor(() => kelpo.openedUrls().find((u) => u.includes('/desktop/connect')));
//     await kelpo.service.confirmSignIn(url);
//   });

import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, readFileSync, renameSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { By, Key, WebDriver, Capabilities, until } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

import { programDialog } from './desktop.mjs';
import { DevService } from './dev-service.mjs';
import { Child, alive, descendants, endPid, freePort, listeningPorts, pause, poll, within } from './processes.mjs';

export { By, Key, until, DevService };
export { DEMO_USER, OTHER_USER, DEMO_COMPANY, FIRST_CUSTOMER } from './dev-service.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const DRIVER = process.env.KELPO_WD_DRIVER || 'WebKitWebDriver';

// How long a new session may take: the program starts, makes its web process and loads the
// page (a sanitizer build on a busy machine is slow).
const SESSION_TIMEOUT = 60_000;
// The default wait of the find and wait helpers. It only bounds a hang: a passing run returns as
// soon as the page shows what is waited for, so the bound is far above what a sanitizer build on
// a machine running three copies of the suite beside a load takes.
const WAIT = 60_000;

/** Where screenshots go: the build folder's artifacts of this test file (never committed). */
export function artifactsDir() {
  const dir = process.env.KELPO_WD_ARTIFACTS || path.join(tmpdir(), 'kelpo-webdriver-artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Each role's elements, by the HTML that has it without an explicit role. The browser's own
// computed role then decides (an <a> without href is no link, a <section> without a name no
// region).
const ROLE_SELECTORS = {
  alert: '',
  article: 'article',
  button: 'button, input[type=button], input[type=submit], input[type=reset], input[type=image], summary',
  cell: 'td',
  checkbox: 'input[type=checkbox]',
  columnheader: 'th',
  combobox: 'select, input[list]',
  dialog: 'dialog',
  form: 'form',
  group: 'fieldset, details, optgroup',
  heading: 'h1, h2, h3, h4, h5, h6',
  img: 'img, svg',
  link: 'a[href], area[href]',
  list: 'ul, ol, menu',
  listbox: 'select[multiple], select[size], datalist',
  listitem: 'li',
  main: 'main',
  navigation: 'nav',
  option: 'option',
  paragraph: 'p',
  progressbar: 'progress',
  radio: 'input[type=radio]',
  region: 'section',
  row: 'tr',
  rowheader: 'th',
  searchbox: 'input[type=search]',
  slider: 'input[type=range]',
  spinbutton: 'input[type=number]',
  status: 'output',
  table: 'table',
  textbox: 'input:not([type]), input[type=text], input[type=email], input[type=tel], input[type=url], input[type=password], textarea',
};

// The program's line when the port the driver chose for its inspector was taken meanwhile.
const INSPECTOR_PORT_TAKEN = /Failed to start remote inspector server.*Address already in use/;

const normalize = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();

function nameMatches(actual, wanted) {
  if (wanted === undefined) return true;
  if (wanted instanceof RegExp) return wanted.test(normalize(actual));
  return normalize(actual) === normalize(wanted);
}

/**
 * The browser's computed role of `element`, but "combobox" for a drop-down <select> asked for as
 * one: WebKit gives such a list the role of its pop-up button ("button"), where the HTML role
 * mapping says combobox. Its accessible name is WebKit's own either way.
 */
async function computedRole(element, wanted) {
  const role = await element.getAriaRole();
  if (wanted === 'combobox' && role === 'button' && (await element.getTagName()).toLowerCase() === 'select')
    return 'combobox';
  return role;
}

function describe(role, name) {
  return name === undefined ? `role ${role}` : `role ${role} named ${name instanceof RegExp ? name : JSON.stringify(name)}`;
}

/**
 * The bound of one WebDriver command. The longest a test lets one take (a script's answer) is
 * well below it; a command not answered by then (the browser or the program stuck) fails the
 * step, which keeps where the program stood, instead of holding the file until its time limit.
 */
const COMMAND_BOUND = 10 * 60_000;

class BoundedExecutor extends Executor {
  execute(command) {
    const message = `the driver did not answer "${command.getName()}" within ${COMMAND_BOUND / 60_000} minutes`;
    return within(super.execute(command), COMMAND_BOUND, message);
  }
}

export class Kelpo {
  /** The selenium-webdriver session; everything the helpers do not cover is here. */
  driver;
  /** The dev service the program talks to. */
  service;
  /** The program's HOME: its data folder lies below. */
  home;

  /** The program's data folder (HOME/.local/share/KelpoDesktop: the tests set no LOCALAPPDATA). */
  get dataDir() {
    return path.join(this.home, '.local/share/KelpoDesktop');
  }

  /**
   * The folder holding HOME and the runtime folder; a later start given it as `userFolder` is a
   * second start of the program by the same user (the keyring is the desktop's, shared anyway).
   */
  get userFolder() {
    return this.#dir;
  }

  /**
   * Displayed elements with this ARIA role and accessible name (a text, compared with blanks
   * collapsed, or a RegExp), as the browser computes them (a hidden element has no role). Waits
   * up to `timeout` ms for at least one.
   */
  async findAllByRole(role, name, { timeout = WAIT } = {}) {
    return this.waitFor(
      async () => {
        const found = await this.#byRole(role, name);
        return found.length ? found : undefined;
      },
      { timeout, message: describe(role, name) },
    );
  }

  /** The one element with this role and name; fails when there are none or several. */
  async findByRole(role, name, options) {
    const found = await this.findAllByRole(role, name, options);
    if (found.length > 1) throw new Error(`${found.length} elements have ${describe(role, name)}`);
    return found[0];
  }

  /** True when no displayed element has this role and name right now. */
  async hasNoRole(role, name) {
    return (await this.#byRole(role, name)).length === 0;
  }

  async #byRole(role, name) {
    const implicit = ROLE_SELECTORS[role];
    const selector = [`[role~="${role}"]`, implicit].filter(Boolean).join(', ');
    const found = [];
    for (const element of await this.driver.findElements(By.css(selector))) {
      try {
        // First: WebKit computes no role for an element that is not displayed.
        if (!(await element.isDisplayed())) continue;
        if ((await computedRole(element, role)) !== role) continue;
        if (!nameMatches(await element.getAccessibleName(), name)) continue;
        found.push(element);
      } catch (error) {
        // Gone from the page while we looked: not there.
        if (error.name !== 'StaleElementReferenceError') throw error;
      }
    }
    return found;
  }

  /**
   * The innermost displayed elements whose whole text (blanks collapsed) is `text`, or matches
   * it when it is a RegExp. Waits up to `timeout` ms for one; returns the first.
   */
  async findByText(text, { timeout = WAIT } = {}) {
    return (await this.findAllByText(text, { timeout }))[0];
  }

  async findAllByText(text, { timeout = WAIT } = {}) {
    const wanted = text instanceof RegExp ? { source: text.source, flags: text.flags } : { exact: normalize(text) };
    return this.waitFor(
      async () => {
        const found = await this.driver.executeScript(
          `const wanted = arguments[0];
           const norm = (s) => s.replace(/\\s+/g, ' ').trim();
           const test = wanted.exact !== undefined ? (s) => norm(s) === wanted.exact
                                                   : (s) => new RegExp(wanted.source, wanted.flags).test(norm(s));
           const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
           return [...document.body.querySelectorAll('*')].filter(
             (e) => test(e.innerText ?? e.textContent) && shown(e) &&
                    ![...e.children].some((c) => test(c.innerText ?? c.textContent)));`,
          wanted,
        );
        return found.length ? found : undefined;
      },
      { timeout, message: `text ${text}` },
    );
  }

  /** Clicks the element as a person does (scrolled into view, a real pointer click). */
  async click(element) {
    await element.click();
  }

  /**
   * Clicks an element whose action asks the user first, in the program's own dialog, and answers
   * it: `answer(dialog)` gets the dialog as the accessibility bus shows it (desktop.mjs's
   * programDialog: title, message, buttons, press). The page waits for the answer, and so does
   * the click. Needs a program started with the bridge on (env {NO_AT_BRIDGE: null}).
   */
  async clickAsking(element, answer, { timeout = 20_000 } = {}) {
    const clicking = element.click();
    const dialog = await this.waitFor(() => programDialog(this.pid), { timeout, message: "the program's dialog" });
    await answer(dialog);
    await clicking;
    await this.waitFor(async () => (await programDialog(this.pid)) === null, { timeout, message: 'the dialog to close' });
  }

  /** Types into a field (after emptying it, unless `keep`). Keys such as Key.ENTER may follow. */
  async type(element, text, { keep = false } = {}) {
    if (!keep) await element.clear();
    await element.sendKeys(text);
  }

  /**
   * Calls `check` until it gives something other than undefined/false/null and returns that;
   * fails with `message` after `timeout` ms. Use it instead of a pause.
   */
  waitFor(check, { timeout = WAIT, interval = 50, message = 'condition' } = {}) {
    return poll(check, { timeout, interval, message });
  }

  /** The element's visible text; without one, the whole page's. */
  async text(element) {
    if (element) return element.getText();
    return this.driver.executeScript('return document.body ? document.body.innerText : "";');
  }

  /** The label of the window the session is looking at: "main" or "panel". */
  currentWindow() {
    return this.driver.executeScript('return window.__KELPO_SHELL__ ? window.__KELPO_SHELL__.label : null;');
  }

  /**
   * Looks at the window with this label ("main" or "panel") from now on; waits until its view
   * exists (the panel's page loads a moment after the main window's, or when it is shown).
   */
  async switchToWindow(label, { timeout = 20_000 } = {}) {
    return this.waitFor(
      async () => {
        for (const handle of await this.driver.getAllWindowHandles()) {
          await this.driver.switchTo().window(handle);
          if ((await this.currentWindow()) === label) return handle;
        }
        return undefined;
      },
      { timeout, message: `the ${label} window` },
    );
  }

  /**
   * Calls a command through the page's own bridge (window.__KELPO_SHELL__.invoke), as a screen
   * does. Resolves with its reply; rejects with an Error whose message is the failure text.
   */
  async invoke(command, args = {}, { timeout = 30_000 } = {}) {
    await this.driver.manage().setTimeouts({ script: timeout });
    const answer = await this.driver.executeAsyncScript(
      `const [command, args, done] = arguments;
       window.__KELPO_SHELL__.invoke(command, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: String(error) }));`,
      command,
      args,
    );
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }

  /** Waits until the current window is on screen (its page's document is visible). */
  waitUntilShown({ timeout = WAIT } = {}) {
    return this.waitFor(() => this.driver.executeScript('return document.visibilityState === "visible";'), {
      timeout,
      message: 'the window to be shown',
    });
  }

  /**
   * Saves a PNG of the current window's page under the artifacts folder; returns its path. The
   * window must be shown: a hidden one has no picture.
   */
  async screenshot(name) {
    if (!(await this.driver.executeScript('return document.visibilityState === "visible";')))
      throw new Error(`the ${await this.currentWindow()} window is hidden: show it before its screenshot`);
    const file = path.join(artifactsDir(), `${name.replace(/[^\w.-]+/g, '_')}.png`);
    // Written under another name and then renamed, so that a reader never sees it half written.
    const writing = `${file}.${process.pid}`;
    writeFileSync(writing, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
    renameSync(writing, file);
    return file;
  }

  /** The addresses the program asked the desktop to open (the browser, a folder), in order. */
  openedUrls() {
    return existsSync(this.#openedFile) ? readFileSync(this.#openedFile, 'utf8').split('\n').filter(Boolean) : [];
  }

  /**
   * Copies the program's diagnostics log and what the driver and the program printed among the
   * artifacts ("<name>-diagnostics.log", "<name>-output.log"), because the test folder that holds
   * them is removed when the program ends; returns the copies' paths. For a failed step.
   */
  keepLogs(name) {
    const kept = [];
    const base = path.join(artifactsDir(), name.replace(/[^\w.-]+/g, '_'));
    const log = path.join(this.dataDir, 'diagnostics.log');
    if (this.home && existsSync(log)) {
      copyFileSync(log, `${base}-diagnostics.log`);
      kept.push(`${base}-diagnostics.log`);
    }
    const output = this.output();
    if (output) {
      writeFileSync(`${base}-output.log`, output);
      kept.push(`${base}-output.log`);
    }
    return kept;
  }

  /**
   * The stacks of every thread of the program and of its web processes, as gdb reads them, among
   * the artifacts ("<name>-stacks.log"): where a program that stopped answering stands. Returns
   * the path, or null when the program is gone. For a failed step.
   */
  keepStacks(name) {
    const pid = this.#programPid();
    if (!pid || !alive(pid)) return null;
    const web = descendants(pid).filter((p) => {
      try {
        return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces');
      } catch {
        return false;
      }
    });
    let text = '';
    for (const p of [pid, ...web]) {
      const gdb = spawnSync('gdb', ['-batch', '-nx', '-p', String(p), '-ex', 'thread apply all bt 40'], {
        encoding: 'utf8',
        timeout: 120_000,
      });
      text += `--- ${p === pid ? 'the program' : 'a web process'} (pid ${p}) ---\n${gdb.stdout ?? ''}${gdb.error ? `gdb: ${gdb.error.message}\n` : ''}`;
    }
    const file = path.join(artifactsDir(), `${name.replace(/[^\w.-]+/g, '_')}-stacks.log`);
    writeFileSync(file, text);
    return file;
  }

  /**
   * Starts the program a second time as the same user, with `args`, and waits until that start
   * has ended: the running program takes its arguments over (without any, it opens its panel).
   */
  startAgain(args = []) {
    const home = this.home;
    const env = {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: path.join(this.#dir, 'run'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_STATE_HOME: path.join(home, '.local/state'),
    };
    delete env.LOCALAPPDATA;
    const line = ['--dev-service', this.service.baseUrl, this.service.dataDir, ...args];
    // The bound is for a hang: a sanitized start and end took over 20 s on a loaded machine.
    const result = spawnSync(process.env.KELPO_WD_PROGRAM, line, { env, timeout: 120_000, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`the second start ended with ${result.status}: ${result.stderr}`);
  }

  /** The program's pid, or null when it never started. */
  get pid() {
    return this.#programPid();
  }

  /** The TCP ports the program listens on (with --automation: the driver's connection). */
  listeningPorts() {
    const pid = this.#programPid();
    return pid ? listeningPorts(pid) : [];
  }

  /** What the driver and the program printed so far (the page's console lines are in it). */
  output() {
    return this.#driver?.output() ?? '';
  }

  /** Ends the session, the program, the driver and (when it is this object's) the service. */
  async stop() {
    if (this.#stopped) return;
    this.#stopped = true;
    if (this.driver) await within(this.driver.quit(), 15_000, 'the session did not end').catch(() => undefined);
    // The driver ends the program with the session; whatever is left is ended by its pid, while
    // the driver, its parent, is still there to collect it.
    await endPid(this.#programPid());
    if (this.#driver) await this.#driver.stop();
    if (this.#ownService && this.service) await this.service.stop();
    // Web helper processes may write below HOME for a moment after the program ends.
    for (let i = 0; this.#dir && !this.#keepUserFolder && i < 10; i += 1) {
      try {
        rmSync(this.#dir, { recursive: true, force: true });
        break;
      } catch {
        await pause(300);
      }
    }
  }

  // ---- start-up -------------------------------------------------------------------------

  #dir;
  #driver;
  #ownService = false;
  #keepUserFolder = false;
  #openedFile;
  #pidFile;
  #stopped = false;

  #programPid() {
    try {
      return Number(readFileSync(this.#pidFile, 'utf8').trim()) || null;
    } catch {
      return null;
    }
  }

  /**
   * Use startKelpo. The driver picks the port of the program's inspector, which another process
   * on a busy machine can take before the program binds it: the session never comes. Such a
   * start is made again.
   */
  static async start(options = {}) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await Kelpo.#startOnce(options);
      } catch (error) {
        if (!error.inspectorPortTaken || attempt === 3) throw error;
      }
    }
  }

  static async #startOnce({
    automation = true,
    args = [],
    service,
    serviceOptions,
    env = {},
    sessionTimeout = SESSION_TIMEOUT,
    userFolder,
    keepUserFolder = false,
  } = {}) {
    const program = process.env.KELPO_WD_PROGRAM;
    if (!program) throw new Error('KELPO_WD_PROGRAM names no program (run through ctest)');
    if (!process.env.DISPLAY) throw new Error('no DISPLAY: run inside scripts/gui-session');
    const kelpo = new Kelpo();
    try {
      kelpo.service = service ?? (await DevService.start(serviceOptions));
      kelpo.#ownService = !service;

      // A fresh HOME and runtime folder: a fresh data folder, and no other instance to hand over to
      // (unless the test starts the program again on an earlier start's folder).
      kelpo.#keepUserFolder = keepUserFolder || Boolean(userFolder);
      kelpo.#dir = userFolder ?? mkdtempSync(path.join(tmpdir(), 'kelpo-wd.'));
      kelpo.home = path.join(kelpo.#dir, 'home');
      const runtime = path.join(kelpo.#dir, 'run');
      for (const dir of [kelpo.home, runtime]) mkdirSync(dir, { recursive: true, mode: 0o700 });
      kelpo.#openedFile = path.join(kelpo.#dir, 'opened.txt');
      kelpo.#pidFile = path.join(kelpo.#dir, 'program.pid');
      rmSync(kelpo.#pidFile, { force: true });

      // The driver hands its environment to the program it starts.
      const driverEnv = {
        ...process.env,
        HOME: kelpo.home,
        XDG_RUNTIME_DIR: runtime,
        XDG_CACHE_HOME: path.join(kelpo.home, '.cache'),
        XDG_CONFIG_HOME: path.join(kelpo.home, '.config'),
        XDG_DATA_HOME: path.join(kelpo.home, '.local/share'),
        XDG_STATE_HOME: path.join(kelpo.home, '.local/state'),
        PATH: `${path.join(here, 'bin')}:${process.env.PATH}`,
        KELPO_WD_OPENED: kelpo.#openedFile,
        KELPO_WD_PID_FILE: kelpo.#pidFile,
        ...env,
      };
      delete driverEnv.LOCALAPPDATA;
      // A variable given as null is not handed on at all.
      for (const [name, value] of Object.entries(env)) if (value === null) delete driverEnv[name];

      const port = await freePort();
      kelpo.#driver = new Child(DRIVER, [`--port=${port}`], {
        log: path.join(kelpo.#dir, 'driver.log'),
        env: driverEnv,
      });
      const driverUrl = `http://127.0.0.1:${port}`;
      await poll(
        async () => {
          if (!kelpo.#driver.running) throw new Error(`the driver ended: ${kelpo.#driver.output()}`);
          return (await fetch(`${driverUrl}/status`)).ok;
        },
        { timeout: 10_000, message: 'WebKitWebDriver to listen' },
      );

      const programArgs = ['--dev-service', kelpo.service.baseUrl, kelpo.service.dataDir, ...args];
      if (automation) programArgs.push('--automation');
      const capabilities = new Capabilities({
        'webkitgtk:browserOptions': { binary: path.join(here, 'launch.sh'), args: programArgs },
      });
      const driver = WebDriver.createSession(new BoundedExecutor(new HttpClient(driverUrl)), capabilities);
      // A program that could not bind its inspector's port never gives a session: that is known
      // from its output at once.
      let sessionDone = false;
      const portTaken = (async () => {
        while (!sessionDone) {
          if (INSPECTOR_PORT_TAKEN.test(kelpo.output())) throw new Error("the program's inspector port was taken");
          await pause(200);
        }
      })();
      try {
        await within(
          // The watch ends only once the race is over, so it can only lose it by throwing.
          Promise.race([driver.getSession(), portTaken]),
          sessionTimeout,
          `no WebDriver session within ${sessionTimeout} ms`,
        );
      } finally {
        sessionDone = true;
      }
      kelpo.driver = driver;
      // The page of the main window, with its bridge in place.
      await kelpo.switchToWindow('main', { timeout: sessionTimeout });
      return kelpo;
    } catch (error) {
      // What the program was doing when the start failed, for the test and the reader.
      const pid = kelpo.#pidFile ? kelpo.#programPid() : null;
      const output = kelpo.output();
      error.programRunning = Boolean(pid && alive(pid));
      error.programPorts = error.programRunning ? listeningPorts(pid) : [];
      error.inspectorPortTaken = INSPECTOR_PORT_TAKEN.test(output);
      error.message +=
        `\n(program ${pid ? `pid ${pid}, ${error.programRunning ? 'running' : 'ended'}` : 'never started'}; ` +
        `listening on ${JSON.stringify(error.programPorts)})` +
        `\n--- driver and program output ---\n${output}`;
      await kelpo.stop();
      throw error;
    }
  }
}

/**
 * Runs `steps` (an async function); when they fail, first saves the stacks of the program's
 * threads (`keepStacks`), a screenshot of every window that is shown ("<name>-failed-<window>.png"
 * among the artifacts) and the program's logs (`keepLogs`), so the build folder keeps where the
 * program stood, then lets the failure go on.
 */
export async function withFailureShots(kelpo, name, steps) {
  try {
    return await steps();
  } catch (error) {
    try {
      // First, while the program stands where it failed; a program that no longer answers the
      // driver answers nothing below either.
      kelpo.keepStacks(`${name}-failed`);
    } catch {
      // as below
    }
    try {
      await within(
        (async () => {
          for (const handle of await kelpo.driver.getAllWindowHandles()) {
            await kelpo.driver.switchTo().window(handle);
            const label = await kelpo.currentWindow();
            if (await kelpo.driver.executeScript('return document.visibilityState === "visible";'))
              await kelpo.screenshot(`${name}-failed-${label}`);
          }
        })(),
        60_000,
        'no screenshots',
      );
    } catch {
      // The program may be gone: the failure itself is what matters.
    }
    try {
      kelpo.keepLogs(`${name}-failed`);
    } catch {
      // as above
    }
    throw error;
  }
}

/**
 * Starts the program for a node:test test and ends it when the test ends.
 * @param {import('node:test').TestContext} t
 * @param {{automation?: boolean, args?: string[], service?: DevService,
 *          serviceOptions?: object, env?: object, sessionTimeout?: number,
 *          userFolder?: string, keepUserFolder?: boolean}} options
 *   automation: start with `--automation` (default); args: more program arguments;
 *   service: a DevService to share (otherwise the program gets one of its own);
 *   serviceOptions: DevService.start's options for its own; env: more environment (a
 *   variable given as null is left out);
 *   sessionTimeout: how long the session and the main page may take (ms);
 *   keepUserFolder: leave HOME in place when the program ends, for a second start;
 *   userFolder: an earlier start's `userFolder`, to start the program again on the same HOME
 *   (the caller removes it).
 * A failed start throws an Error with `programRunning` and `programPorts` (what the program
 * was doing at that moment).
 */
export async function startKelpo(t, options = {}) {
  const kelpo = await Kelpo.start(options);
  t.after(() => kelpo.stop());
  return kelpo;
}
