import { useEffect, useRef } from 'react';

/**
 * One step of a chain: sends its request, waits for the answer and returns the
 * pause before the next step in milliseconds, or null to end the chain.
 * `alive()` turns false once the chain is stopped: an answer that arrives after
 * that must be dropped.
 */
export type ChainStep = (alive: () => boolean) => Promise<number | null> | number | null;

/**
 * Repeated work as chained one-shot timers: the next run is scheduled only
 * after the previous one has answered, so runs never overlap and the pause
 * counts from the answer. A thrown step ends the chain.
 */
export class Chain {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(private readonly step: ChainStep) {}

  /** Runs the first step after `delay` milliseconds. */
  start(delay = 0): this {
    this.schedule(delay);
    return this;
  }

  /** Stops for good: the pending timer is cancelled, late answers are dropped. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  get running(): boolean {
    return !this.stopped;
  }

  private schedule(delay: number): void {
    if (this.stopped) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run();
    }, delay);
  }

  private async run(): Promise<void> {
    if (this.stopped) return;
    let next: number | null;
    try {
      next = await this.step(() => !this.stopped);
    } catch {
      next = null;
    }
    if (next !== null) this.schedule(next);
  }
}

/**
 * Runs a chain while the component is shown; a change of `deps` (the subject
 * being polled) stops the old chain and starts a new one. The latest `step`
 * is always the one that runs.
 */
export function useChain(step: ChainStep, deps: readonly unknown[], firstDelay = 0): void {
  const latest = useRef(step);
  latest.current = step;
  useEffect(() => {
    const chain = new Chain((alive) => latest.current(alive)).start(firstDelay);
    return () => chain.stop();
    // The caller's deps name only the polled subject (the step itself is always the latest);
    // the first delay only applies to a chain's start.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
