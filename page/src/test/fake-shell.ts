// A stand-in for the object the native host injects, with the same shape.
import type { KelpoShell } from '../shell/bridge';

export type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

export interface FakeShell extends KelpoShell {
  calls: { cmd: string; args: Record<string, unknown> }[];
  listening: Map<string, number>;
}

/**
 * Installs a fake bridge. `handler` answers each call: its value (or the
 * value of the promise it returns) resolves the call; a thrown value rejects
 * it, as the host rejects with the failure text.
 */
export function install_fake_shell(label: string, handler: Handler): FakeShell {
  const registry = new Map<string, Set<(payload: unknown) => void>>();
  const listening = new Map<string, number>();
  const calls: FakeShell['calls'] = [];
  const fake: FakeShell = {
    label,
    calls,
    listening,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      try {
        return Promise.resolve(handler(cmd, args));
      } catch (reason) {
        return Promise.reject(reason);
      }
    },
    appVersion: () => Promise.resolve('0.1.7'),
    listen(event, handler) {
      const set = registry.get(event) ?? new Set();
      registry.set(event, set);
      set.add(handler);
      listening.set(event, (listening.get(event) ?? 0) + 1);
      let done = false;
      return Promise.resolve(() => {
        if (done) return;
        done = true;
        set.delete(handler);
        listening.set(event, (listening.get(event) ?? 1) - 1);
      });
    },
    deliver(event, payload) {
      for (const handler of [...(registry.get(event) ?? [])]) handler(payload);
    },
  };
  window.__KELPO_SHELL__ = fake;
  return fake;
}

export function remove_fake_shell(): void {
  delete window.__KELPO_SHELL__;
}
