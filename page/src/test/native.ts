// The native side as every page test scripts it: the unit tests install it as
// the bridge object (fake-shell.ts), the browser tests put a bridge script in
// front of it (tests/browser/chromium.ts). It is typed by the page's command
// table, so a scripted reply or event of the wrong shape does not compile, and
// it keeps events as the host does (shell/subscriptions.hpp): an event to one
// window is held, the latest of each name, until the window's page listens to
// that name for the first time since it was loaded.
import type { ArgsOf, CommandName, EventName, Events, ReplyOf } from '../shell/commands';

/** A failure the native side answers with: the command's failure text. */
export class Failure {
  constructor(readonly text: string) {}
}

/** The command fails with `text`, as the native side rejects. */
export function fail(text: string): Failure {
  return new Failure(text);
}

/** What a command answers: its reply, a failure, or either computed from the arguments. */
export type Answer<K extends CommandName> =
  ReplyOf<K> | Failure | ((args: ArgsOf<K>) => ReplyOf<K> | Failure | Promise<ReplyOf<K> | Failure>);

/** Answers by command; a command left out fails with `unstated_text(name)`. */
export type Replies = { [K in CommandName]?: Answer<K> };

/** A call held back until the test settles it. */
export interface HeldCall<K extends CommandName> {
  readonly args: ArgsOf<K>;
  /** Answers with this reply. */
  resolve(reply: ReplyOf<K>): void;
  /** Fails with this text. */
  fail(text: string): void;
  /** Answers as the command's answer is stated now. */
  release(): void;
}

export interface Call {
  cmd: CommandName;
  args: Record<string, unknown>;
}

/** Which window the host addresses each event to; null: every window. */
export const EVENT_WINDOW: Record<EventName, 'main' | 'panel' | null> = {
  'open-section': 'main',
  'select-job': 'main',
  'job-cleared': 'main',
  'panel-open': 'panel',
  'panel-refresh': 'panel',
  'archive-progress': 'panel',
  'tray-login': null,
  'tray-signout': null,
  'tray-quit': null,
  'update-available': null,
};

/** What follows an event's name when it is sent: nothing for an event without a payload. */
export type PayloadArgs<E extends EventName> = Events[E] extends null ? [] : [Events[E]];

/** Hands an event to the page's bridge, which calls the page's handlers. */
export type Deliver = (event: string, payload: unknown) => void | Promise<void>;

export function unstated_text(cmd: string): string {
  return `scripted native side: no answer stated for ${cmd}`;
}

// Replies cross the bridge as JSON: the page never shares an object with the test.
function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

interface Hold {
  left: number;
  calls: HeldCall<CommandName>[];
}

export class ScriptedNative {
  /** Every call, in order, with its argument object as sent. */
  readonly calls: Call[] = [];
  private readonly stated: Replies;
  private readonly queues = new Map<CommandName, unknown[]>();
  private readonly holds = new Map<CommandName, Hold>();
  private readonly open = new Map<CommandName, number>();
  private readonly most = new Map<CommandName, number>();
  private unsettled = 0;
  private waiting = 0;
  private readonly listeners = new Map<string, number>();
  private heard = new Set<string>();
  private readonly held = new Map<string, unknown>();
  private deliver: Deliver = () => undefined;

  /** The native side as seen by the page in the window `label`. */
  constructor(
    readonly label: 'main' | 'panel',
    replies: Replies = {},
  ) {
    this.stated = { ...replies };
    for (const [cmd, answer] of Object.entries(replies)) this.queues.set(cmd as CommandName, [answer]);
  }

  /** The argument objects of the calls of `cmd`, in order. */
  calls_of<K extends CommandName>(cmd: K): ArgsOf<K>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args as ArgsOf<K>);
  }

  count(cmd: CommandName): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  /**
   * From now on `cmd` answers with these answers, one per call and the last
   * one for every call after it. Calls held back stay held.
   */
  reply<K extends CommandName>(cmd: K, ...answers: Answer<K>[]): this {
    if (answers.length === 0) throw new Error(`no answer given for ${cmd}`);
    this.queues.set(cmd, answers);
    return this;
  }

  /** From now on `cmd` fails with `text`. */
  fail(cmd: CommandName, text: string): this {
    this.queues.set(cmd, [new Failure(text)]);
    return this;
  }

  /** `cmd` answers again as it did when this native side was made. */
  restore(cmd: CommandName): this {
    if (cmd in this.stated) this.queues.set(cmd, [this.stated[cmd]]);
    else this.queues.delete(cmd);
    return this;
  }

  /**
   * Holds back the next `calls` calls of `cmd` (every call until `release`
   * when no number is given). They are listed in the returned array as they
   * come, for the test to settle one by one.
   */
  hold<K extends CommandName>(cmd: K, calls = Infinity): HeldCall<K>[] {
    const hold: Hold = { left: calls, calls: [] };
    this.holds.set(cmd, hold);
    return hold.calls as unknown as HeldCall<K>[];
  }

  /** Stops holding `cmd` (every command when none is named) and answers the calls still held as stated now. */
  release(cmd?: CommandName): void {
    const names = cmd === undefined ? [...this.holds.keys()] : [cmd];
    for (const name of names) {
      const hold = this.holds.get(name);
      this.holds.delete(name);
      for (const call of hold?.calls ?? []) call.release();
    }
  }

  /** Calls that are neither answered nor held back. */
  get busy(): number {
    return this.unsettled;
  }

  /** Calls held back and not yet answered. */
  get held_back(): number {
    return this.waiting;
  }

  /** The most calls of `cmd` that were ever waiting for their answers at once. */
  most_at_once(cmd: CommandName): number {
    return this.most.get(cmd) ?? 0;
  }

  /** A call from the page: resolves with the reply, rejects with the failure text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const cmd = command as CommandName;
    this.calls.push({ cmd, args: copy(args) });
    const now = (this.open.get(cmd) ?? 0) + 1;
    this.open.set(cmd, now);
    this.most.set(cmd, Math.max(now, this.most.get(cmd) ?? 0));
    const done = () => this.open.set(cmd, (this.open.get(cmd) ?? 1) - 1);
    const hold = this.holds.get(cmd);
    if (hold && hold.left > 0) {
      if (--hold.left === 0) this.holds.delete(cmd);
      this.waiting++;
      return new Promise((resolve, reject) => {
        let settled = false;
        const settle = (outcome: Promise<unknown>) => {
          if (settled) return;
          settled = true;
          this.waiting--;
          this.unsettled++;
          outcome.then(resolve, reject).finally(() => {
            this.unsettled--;
            done();
          });
        };
        hold.calls.push({
          args: copy(args) as never,
          resolve: (reply) => settle(Promise.resolve(copy(reply))),
          fail: (text) => settle(Promise.reject(text)),
          release: () => settle(this.answer(cmd, args)),
        });
      });
    }
    this.unsettled++;
    return this.answer(cmd, args).finally(() => {
      this.unsettled--;
      done();
    });
  }

  private async answer(cmd: CommandName, args: Record<string, unknown>): Promise<unknown> {
    const queue = this.queues.get(cmd);
    if (!queue) throw unstated_text(cmd);
    let stated = queue.length > 1 ? queue.shift() : queue[0];
    if (typeof stated === 'function') stated = await (stated as (a: unknown) => unknown)(copy(args));
    if (stated instanceof Failure) throw stated.text;
    return stated === undefined ? null : copy(stated);
  }

  /** Where events go once the page listens: the page's bridge. */
  connect(deliver: Deliver): void {
    this.deliver = deliver;
  }

  /** The page listens to `event`: hands back the payload held for it, if any. */
  listened(event: string): { payload: unknown } | null {
    this.listeners.set(event, (this.listeners.get(event) ?? 0) + 1);
    this.heard.add(event);
    if (!this.held.has(event)) return null;
    const payload = this.held.get(event);
    this.held.delete(event);
    return { payload };
  }

  /** The page stopped listening with one of its handlers. */
  unlistened(event: string): void {
    this.listeners.set(event, Math.max(0, (this.listeners.get(event) ?? 0) - 1));
  }

  /** The page was loaded anew: its listeners are gone, the held events stay for it. */
  reloaded(): void {
    this.listeners.clear();
    this.heard = new Set();
  }

  /** Takes over the page that `previous` answered until now: its subscriptions go on. */
  follow(previous: ScriptedNative): void {
    for (const [event, count] of previous.listeners) this.listeners.set(event, count);
    this.heard = new Set(previous.heard);
  }

  /** How many of the page's handlers listen to `event` now. */
  listening(event: EventName): number {
    return this.listeners.get(event) ?? 0;
  }

  /**
   * Sends an event as the host does: to the page when it listens; otherwise,
   * addressed to this window and never listened to since the page loaded,
   * held until it does; otherwise dropped. A delivery to a page in another
   * process ends with the returned promise.
   */
  send<E extends EventName>(event: E, ...payload: PayloadArgs<E>): void | Promise<void> {
    const target = EVENT_WINDOW[event];
    if (target !== null && target !== this.label)
      throw new Error(`the host never sends ${event} to the ${this.label} window`);
    const value = payload.length > 0 ? copy(payload[0]) : null;
    if (this.listening(event) > 0) return this.deliver(event, value);
    if (target !== null && !this.heard.has(event)) this.held.set(event, value);
  }
}
