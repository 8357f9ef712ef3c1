import { useRef } from 'react';
import { invoke, type CommandName, type InvokeArgs, type ReplyOf } from '../shell/commands';
import { useChain } from './chain';
import { outcome_of, type Outcome } from './command';

/** The pause between a status answer and the next request, in milliseconds. */
export const POLL_MS = 1000;

/** A command that takes no arguments: what a poll can ask. */
export type PolledCommand = { [K in CommandName]: InvokeArgs<K> extends [] ? K : never }[CommandName];

/**
 * What a poll does with an answer; it may return the pause before the next
 * request (the poll's period when it returns nothing) or null to end the poll.
 * `resumed` is true for the first answer after the poll waited for its window
 * to be shown again.
 */
export type PollStep<K extends PolledCommand> = (
  answer: Outcome<ReplyOf<K>>,
  resumed: boolean,
) => number | null | void | Promise<number | null | void>;

export interface PollOptions {
  /** Pause after each answer; `POLL_MS` unless told. */
  period?: number;
  /** Pause before the first request (none unless told), or "now": asked before the component's effects end. */
  first?: number | 'now';
  /** Asks only while the page's window is shown (see `ChainOptions`). */
  whileShown?: boolean;
  /** While false nothing is asked. */
  enabled?: boolean;
}

/**
 * Asks `cmd` again and again while the component is shown, each request one
 * period after the previous answer, and hands each answer to `step`. A change
 * of `subject` (what is polled) ends the poll and starts it afresh; an answer
 * that arrives after that, or after the component went away, is dropped.
 */
export function usePoll<K extends PolledCommand>(
  cmd: K,
  step: PollStep<K>,
  subject: readonly unknown[],
  options: PollOptions = {},
): void {
  const latest = useRef(step);
  latest.current = step;
  const { period = POLL_MS, first = 0, whileShown = false, enabled = true } = options;
  useChain(
    async (alive, resumed) => {
      if (!enabled) return null;
      const answer = await outcome_of(invoke(cmd, ...([] as InvokeArgs<K>)));
      if (!alive()) return null;
      const next = await latest.current(answer, resumed);
      return next === undefined ? period : next;
    },
    [cmd, enabled, period, ...subject],
    first,
    { whileShown },
  );
}
