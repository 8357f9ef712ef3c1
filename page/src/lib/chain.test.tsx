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
