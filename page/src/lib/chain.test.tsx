import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/react';
import { Chain, useChain } from './chain';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A request whose answer the test releases by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('Chain', () => {
  it('schedules the next run one period after the answer, never overlapping', async () => {
    const answers: ReturnType<typeof deferred<void>>[] = [];
    const chain = new Chain(async () => {
      const answer = deferred<void>();
      answers.push(answer);
      await answer.promise;
      return 1000;
    }).start();

    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5000); // answer still outstanding
    expect(answers).toHaveLength(1);
    answers[0]!.resolve();
    await vi.advanceTimersByTimeAsync(999);
    expect(answers).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(answers).toHaveLength(2);
    chain.stop();
  });

  it('drops an answer that arrives after stop and schedules nothing more', async () => {
    const answer = deferred<void>();
    const applied: boolean[] = [];
    let runs = 0;
    const chain = new Chain(async (alive) => {
      runs++;
      await answer.promise;
      applied.push(alive());
      return 10;
    }).start();
    await vi.advanceTimersByTimeAsync(0);
    chain.stop();
    answer.resolve();
    await vi.advanceTimersByTimeAsync(1000);
    expect(runs).toBe(1);
    expect(applied).toEqual([false]);
    expect(chain.running).toBe(false);
  });

  it('cancels the pending timer on stop and ends on a failed step or null', async () => {
    let runs = 0;
    const pending = new Chain(() => {
      runs++;
      return 10;
    }).start(500);
    pending.stop();
    await vi.advanceTimersByTimeAsync(2000);
    expect(runs).toBe(0);

    new Chain(() => {
      runs++;
      throw new Error('boom');
    }).start();
    new Chain(() => {
      runs++;
      return null;
    }).start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(runs).toBe(2);
  });
});

describe('Chain started "now"', () => {
  it('runs its first step before start returns, and the next one after its pause', async () => {
    let runs = 0;
    const chain = new Chain(() => {
      runs++;
      return 1000;
    }).start('now');
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toBe(2);
    chain.stop();
  });
});

describe('Chain that runs only while its window is shown', () => {
  let visibility: DocumentVisibilityState = 'visible';
  beforeEach(() => {
    visibility = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  });
  afterEach(() => {
    delete (document as { visibilityState?: unknown }).visibilityState;
  });
  const setShown = (shown: boolean) => {
    visibility = shown ? 'visible' : 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
  };

  it('runs once even when made hidden, waits without a timer while hidden, and runs at once when shown', async () => {
    visibility = 'hidden';
    const runs: boolean[] = [];
    const chain = new Chain(
      (_alive, resumed) => {
        runs.push(resumed);
        return 1000;
      },
      { whileShown: true },
    ).start();
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toEqual([false]); // the first run happens in any case
    await vi.advanceTimersByTimeAsync(60_000);
    expect(runs).toEqual([false]);
    expect(vi.getTimerCount()).toBe(0);

    setShown(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toEqual([false, true]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(runs).toEqual([false, true, false, false, false]);

    // Hidden while a pause runs: the pending run is skipped, and showing it again resumes once.
    setShown(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(runs).toHaveLength(5);
    setShown(true);
    setShown(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toEqual([false, true, false, false, false, true]);
    chain.stop();
    setShown(false);
    setShown(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(runs).toHaveLength(6);
  });

  it('lets an answer that arrives while hidden end its run, and never overlaps a run in flight', async () => {
    const answers: ReturnType<typeof deferred<void>>[] = [];
    const chain = new Chain(
      async () => {
        const answer = deferred<void>();
        answers.push(answer);
        await answer.promise;
        return 1000;
      },
      { whileShown: true },
    ).start();
    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toHaveLength(1);
    setShown(false);
    setShown(true); // shown again before the run waited: nothing extra starts
    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toHaveLength(1);
    setShown(false);
    answers[0]!.resolve();
    await vi.advanceTimersByTimeAsync(5000);
    expect(answers).toHaveLength(1);
    setShown(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toHaveLength(2);
    chain.stop();
  });

  it('is not paused by a hidden window without the option', async () => {
    visibility = 'hidden';
    let runs = 0;
    const chain = new Chain(() => {
      runs++;
      return 1000;
    }).start();
    await vi.advanceTimersByTimeAsync(2500);
    expect(runs).toBe(3);
    chain.stop();
  });
});

describe('useChain', () => {
  function Poller({ subject, log }: { subject: string; log: string[] }) {
    useChain(
      async (alive) => {
        await Promise.resolve();
        if (alive()) log.push(subject);
        return 1000;
      },
      [subject],
    );
    return null;
  }

  it('restarts for a new subject and stops when the component goes away', async () => {
    const log: string[] = [];
    const view = render(<Poller subject="a" log={log} />);
    await vi.advanceTimersByTimeAsync(1500);
    expect(log).toEqual(['a', 'a']);
    view.rerender(<Poller subject="b" log={log} />);
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['a', 'a', 'b']);
    view.unmount();
    await vi.advanceTimersByTimeAsync(5000);
    expect(log).toEqual(['a', 'a', 'b']);
  });
});
