// A stand-in for the object the native host injects, with the same shape and
// typed by the page's command table: a test states what each command answers
// (a reply of the command's own type, a failure text, or a function of the
// arguments) and sends events with their payload types. A reply of the wrong
// shape does not compile.
import type { KelpoShell } from '../shell/bridge';
import type { ArgsOf, CommandName, EventName, Events, ReplyOf } from '../shell/commands';

/** A failure the fake answers with: the command's failure text. */
export class Failure {
  constructor(readonly text: string) {}
}

/** The command fails with `text`, as the native side rejects. */
export function fail(text: string): Failure {
  return new Failure(text);
}

/** What a command answers: its reply, a failure, or either computed from the arguments. */
export type Answer<K extends CommandName> =
  | ReplyOf<K>
  | Failure
  | ((args: ArgsOf<K>) => ReplyOf<K> | Failure | Promise<ReplyOf<K> | Failure>);

/** Answers by command; a command left out fails with `unstated_text(name)`. */
export type Replies = { [K in CommandName]?: Answer<K> };

/** A call that waits until the test settles it. */
export interface HeldCall<K extends CommandName> {
  args: ArgsOf<K>;
  resolve(reply: ReplyOf<K>): void;
  fail(text: string): void;
}

export interface FakeShell {
  readonly label: string;
  /** Every call, in order, with its argument object as sent. */
  readonly calls: { cmd: CommandName; args: Record<string, unknown> }[];
  /** The argument objects of the calls of `cmd`, in order. */
  calls_of<K extends CommandName>(cmd: K): ArgsOf<K>[];
  /** From now on `cmd` answers with `answer`. */
  reply<K extends CommandName>(cmd: K, answer: Answer<K>): void;
  /** From now on `cmd` fails with `text`. */
  fail(cmd: CommandName, text: string): void;
  /** From now on calls of `cmd` wait; each is listed in the returned array, to be settled by the test. */
  hold<K extends CommandName>(cmd: K): HeldCall<K>[];
  /**
   * Sends an event as the native side does. An event addressed to one window
   * is held, as the host holds it, while the page has not yet listened to
   * its name, and delivered when it does; an event to every window is not.
   */
  send<E extends EventName>(event: E, ...payload: Events[E] extends null ? [] : [Events[E]]): void;
  /** How many handlers are subscribed to `event` now. */
  listening(event: EventName): number;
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

export function unstated_text(cmd: string): string {
  return `fake shell: no answer stated for ${cmd}`;
}

// Replies cross the bridge as JSON: the page never shares an object with the test.
function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/**
 * What a stated answer gives for one call: the reply (a copy), or a rejection
 * with the failure text. Used by this fake and by the browser tests' host.
 */
export async function settle(cmd: string, answer: unknown, args: Record<string, unknown>): Promise<unknown> {
  if (answer === undefined) throw unstated_text(cmd);
  let stated: unknown = answer;
  if (typeof stated === 'function') stated = await (stated as (a: unknown) => unknown)(copy(args));
  if (stated instanceof Failure) throw stated.text;
  return copy(stated);
}

/**
 * Installs a fake bridge as `window.__KELPO_SHELL__` for a page in the window
 * `label` ("main" or "panel"). Answers are looked up at each call, so a test
 * may change them while a screen runs.
 */
export function install_shell(label: 'main' | 'panel', replies: Replies = {}): FakeShell {
  const answers = new Map<CommandName, unknown>(Object.entries(replies) as [CommandName, unknown][]);
  const holds = new Map<CommandName, HeldCall<CommandName>[]>();
  const calls: FakeShell['calls'] = [];
  const registry = new Map<string, Set<(payload: unknown) => void>>();
  const heard = new Set<string>();
  const held = new Map<string, unknown>();

  const deliver = (event: string, payload: unknown) => {
    for (const handler of [...(registry.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch {
        // One handler's fault does not keep the others from their event.
      }
    }
  };

  const answer = async (cmd: CommandName, args: Record<string, unknown>): Promise<unknown> => {
    const waiting = holds.get(cmd);
    if (waiting) {
      return new Promise((resolve, reject) => {
        waiting.push({
          args: args as never,
          resolve: (reply) => resolve(copy(reply)),
          fail: (text) => reject(text),
        });
      });
    }
    return settle(cmd, answers.get(cmd), args);
  };

  const shell: KelpoShell = {
    label,
    invoke(cmd, args) {
      calls.push({ cmd: cmd as CommandName, args: copy(args) });
      return answer(cmd as CommandName, args);
    },
    appVersion: () => Promise.resolve('0.1.7'),
    listen(event, handler) {
      const set = registry.get(event) ?? new Set();
      registry.set(event, set);
      set.add(handler);
      heard.add(event);
      if (held.has(event)) {
        const payload = held.get(event);
        held.delete(event);
        queueMicrotask(() => deliver(event, payload));
      }
      let done = false;
      return Promise.resolve(() => {
        if (done) return;
        done = true;
        set.delete(handler);
      });
    },
    deliver,
  };

  const fake: FakeShell = {
    label,
    calls,
    calls_of: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args as never),
    reply(cmd, stated) {
      holds.delete(cmd);
      answers.set(cmd, stated);
    },
    fail(cmd, text) {
      holds.delete(cmd);
      answers.set(cmd, new Failure(text));
    },
    hold<K extends CommandName>(cmd: K) {
      const list: HeldCall<K>[] = [];
      holds.set(cmd, list as unknown as HeldCall<CommandName>[]);
      return list;
    },
    send(event, ...rest) {
      const target = EVENT_WINDOW[event];
      if (target !== null && target !== label) throw new Error(`the host never sends ${event} to the ${label} window`);
      const payload = rest.length > 0 ? copy(rest[0]) : null;
      if ((registry.get(event)?.size ?? 0) > 0) deliver(event, payload);
      else if (target !== null && !heard.has(event)) held.set(event, payload);
    },
    listening: (event) => registry.get(event)?.size ?? 0,
  };

  window.__KELPO_SHELL__ = Object.freeze(shell);
  return fake;
}

export function remove_shell(): void {
  delete window.__KELPO_SHELL__;
}
