import { useCallback, useEffect, useRef } from 'react';
import { failure_text } from '../shell/bridge';
import { invoke, type CommandName, type InvokeArgs, type ReplyOf } from '../shell/commands';

/** The answer of a call: the reply, or the failure text to show unchanged. */
export type Outcome<T> = { ok: true; value: T } | { ok: false; error: string };

/** A call's answer as an outcome: it never rejects. */
export function outcome_of<T>(call: Promise<T>): Promise<Outcome<T>> {
  return call.then(
    (value) => ({ ok: true, value }),
    (reason: unknown) => ({ ok: false, error: failure_text(reason) }),
  );
}

/**
 * Which answers reach the caller:
 * - "latest": only the newest call's, and none once the component has gone;
 * - "shown": every call's, as long as the component is shown;
 * - "always": every call's, also after the component went away (a call whose
 *   caller waits for its outcome whatever becomes of the component).
 */
export type Keep = 'latest' | 'shown' | 'always';

/**
 * The one guard against late answers: wraps an asynchronous call of a
 * component (which must never reject) so that an answer `keep` does not let
 * through is dropped: that call's promise never settles, so nothing after its
 * `await` runs. The returned function is the same one for the component's
 * life and always runs the latest `call`.
 */
export function useAnswers<A extends unknown[], T>(
  call: (...args: A) => Promise<T>,
  keep: Keep = 'latest',
): (...args: A) => Promise<T> {
  const latestCall = useRef(call);
  latestCall.current = call;
  // The number of the newest call; leaving the screen counts as a newer call.
  const newest = useRef(0);
  const shown = useRef(true);
  useEffect(() => {
    const calls = newest;
    shown.current = true;
    return () => {
      shown.current = false;
      calls.current++;
    };
  }, []);
  return useCallback(
    (...args: A) => {
      const mine = ++newest.current;
      return new Promise<T>((resolve) => {
        void latestCall.current(...args).then((answer) => {
          if (keep === 'always' || (shown.current && (keep === 'shown' || newest.current === mine))) resolve(answer);
        });
      });
    },
    [keep],
  );
}

/**
 * Calls one command from a component: the returned function sends the call
 * and resolves with its outcome; it never rejects. Which answers arrive is
 * `keep`'s choice ("latest" unless told: one hook per kind of call whose
 * answers must not replace each other).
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
export function useCommand<K extends CommandName>(
  cmd: K,
  keep: Keep = 'latest',
): (...args: InvokeArgs<K>) => Promise<Outcome<ReplyOf<K>>> {
  return useAnswers((...args: InvokeArgs<K>) => outcome_of(invoke(cmd, ...args)), keep);
}
