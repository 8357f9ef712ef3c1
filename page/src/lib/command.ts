import { useCallback, useEffect, useRef } from 'react';
import { invoke, type CommandName, type InvokeArgs, type ReplyOf } from '../shell/commands';

/** The answer of a call: the reply, or the failure text to show unchanged. */
export type Outcome<T> = { ok: true; value: T } | { ok: false; error: string };

/**
 * Calls one command from a component. The returned function (the same one
 * for the component's life) sends the call and resolves with its outcome;
 * it never rejects. An answer that arrives after the component has gone, or
 * after a newer call through the same hook, is dropped: that call's promise
 * never settles, so nothing after its `await` runs. Use one hook per kind of
 * call whose answers must not replace each other.
 *
 * ```tsx
 * const save = useCommand('save_storage_settings');
 * const onSave = async () => {
 *   setBusy(true);
 *   const answer = await save({ input });
 *   setBusy(false);
 *   if (answer.ok) apply(answer.value);
 *   else setError(answer.error);
 * };
 * ```
 */
export function useCommand<K extends CommandName>(cmd: K): (...args: InvokeArgs<K>) => Promise<Outcome<ReplyOf<K>>> {
  // The number of the latest call; leaving the screen counts as a newer call.
  const latest = useRef(0);
  const shown = useRef(true);
  useEffect(() => {
    const calls = latest;
    shown.current = true;
    return () => {
      shown.current = false;
      calls.current++;
    };
  }, []);
  return useCallback(
    (...args: InvokeArgs<K>) => {
      const mine = ++latest.current;
      return new Promise<Outcome<ReplyOf<K>>>((resolve) => {
        const settle = (outcome: Outcome<ReplyOf<K>>) => {
          if (shown.current && latest.current === mine) resolve(outcome);
        };
        invoke(cmd, ...args).then(
          (value) => settle({ ok: true, value }),
          (text: string) => settle({ ok: false, error: text }),
        );
      });
    },
    [cmd],
  );
}
