// The bridge object of the unit tests: the scripted native side (native.ts)
// installed as `window.__KELPO_SHELL__`, with the host's shape.
import type { KelpoShell } from '../shell/bridge';
import { ScriptedNative, type Replies } from './native';

export { fail, Failure, ScriptedNative, unstated_text, type Answer, type HeldCall, type Replies } from './native';
/** The native side a unit test scripts. */
export type FakeShell = ScriptedNative;

/**
 * Installs the bridge of a page in the window `label` ("main" or "panel"),
 * answered by a native side scripted with `replies`. Answers are looked up
 * at each call, so a test may change them while a screen runs.
 */
export function install_shell(label: 'main' | 'panel', replies: Replies = {}): ScriptedNative {
  const native = new ScriptedNative(label, replies);
  const registry = new Map<string, Set<(payload: unknown) => void>>();

  const deliver = (event: string, payload: unknown) => {
    for (const handler of [...(registry.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch {
        // One handler's fault does not keep the others from their event.
      }
    }
  };
  native.connect(deliver);

  const shell: KelpoShell = {
    label,
    invoke: (cmd, args) => native.invoke(cmd, args),
    appVersion: () => Promise.resolve('0.1.7'),
    listen(event, handler) {
      const set = registry.get(event) ?? new Set();
      registry.set(event, set);
      set.add(handler);
      const held = native.listened(event);
      if (held) queueMicrotask(() => deliver(event, held.payload));
      let done = false;
      return Promise.resolve(() => {
        if (done) return;
        done = true;
        set.delete(handler);
        native.unlistened(event);
      });
    },
    deliver,
  };

  window.__KELPO_SHELL__ = Object.freeze(shell);
  return native;
}

export function remove_shell(): void {
  delete window.__KELPO_SHELL__;
}
