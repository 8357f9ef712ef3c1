import { useEffect, useRef } from 'react';

/**
 * One step of a chain: sends its request, waits for the answer and returns the
 * pause before the next step in milliseconds, or null to end the chain.
 * `alive()` turns false once the chain is stopped: an answer that arrives after
 * that must be dropped. `resumed` is true for the first run after the chain
 * waited for its window to be shown again.
 */
export type ChainStep = (alive: () => boolean, resumed: boolean) => Promise<number | null> | number | null;

export interface ChainOptions {
  /**
   * Runs only while the page's window is shown: once its window is hidden the
   * chain waits (no timer at all) and runs again at once when it is shown. The
   * first run happens in any case.
   */
  whileShown?: boolean;
}

/** Whether the page's window is hidden (the host hides windows instead of closing them). */
export function page_hidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden';
}

/**
 * Repeated work as chained one-shot timers: the next run is scheduled only
 * after the previous one has answered, so runs never overlap and the pause
 * counts from the answer. A thrown step ends the chain.
 */
export class Chain {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;
  private waiting = false;
  private ran = false;
  private readonly onVisibility = () => {
    if (this.stopped || !this.waiting || page_hidden()) return;
    this.waiting = false;
    void this.run(true);
  };

  constructor(
    private readonly step: ChainStep,
    private readonly options: ChainOptions = {},
  ) {}

  /** Runs the first step after `delay` milliseconds, or at once, before it returns, for "now". */
  start(delay: number | 'now' = 0): this {
    if (this.options.whileShown) document.addEventListener('visibilitychange', this.onVisibility);
    if (delay === 'now') void this.run(false);
    else this.schedule(delay);
    return this;
  }

  /** Stops for good: the pending timer is cancelled, late answers are dropped. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.options.whileShown) document.removeEventListener('visibilitychange', this.onVisibility);
  }

  get running(): boolean {
    return !this.stopped;
  }

  private schedule(delay: number): void {
    if (this.stopped) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      // A hidden window's poll would wake both processes every period for nothing anyone sees.
      if (this.options.whileShown && this.ran && page_hidden()) {
        this.waiting = true;
        return;
      }
      void this.run(false);
    }, delay);
  }

  private async run(resumed: boolean): Promise<void> {
    if (this.stopped) return;
    this.ran = true;
    let next: number | null;
    try {
      next = await this.step(() => !this.stopped, resumed);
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
export function useChain(
  step: ChainStep,
  deps: readonly unknown[],
  firstDelay: number | 'now' = 0,
  options: ChainOptions = {},
): void {
  const latest = useRef(step);
  latest.current = step;
  const whileShown = options.whileShown ?? false;
  useEffect(() => {
    const chain = new Chain((alive, resumed) => latest.current(alive, resumed), { whileShown }).start(firstDelay);
    return () => chain.stop();
    // The caller's deps name only the polled subject (the step itself is always the latest);
    // the first delay and the options only apply to a chain's start.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
