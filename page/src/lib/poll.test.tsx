import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ActiveSyncView } from '../shell/commands';
import { fail, install_shell, remove_shell } from '../test/fake-shell';
import { sync_status } from '../test/replies';
import { POLL_MS, usePoll } from './poll';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  remove_shell();
});

const view = (jobId: string): ActiveSyncView => ({
  tenantId: 't1',
  jobId,
  folder: '/f',
  notice: null,
  mode: 'tolvu',
  drive: null,
  status: sync_status(),
  paused: false,
});

/** Polls the sync status for `subject` and writes down each answer it is handed. */
function Poller({
  subject,
  log,
  enabled = true,
  stopOn,
}: {
  subject: string;
  log: string[];
  enabled?: boolean;
  stopOn?: string;
}) {
  usePoll(
    'sync_status',
    (answer) => {
      const seen = answer.ok ? (answer.value?.jobId ?? 'none') : `failed: ${answer.error}`;
      log.push(`${subject}:${seen}`);
      return seen === stopOn ? null : undefined;
    },
    [subject],
    { enabled },
  );
  return null;
}

async function pass(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('usePoll', () => {
  it('asks at once, then one period after each answer, and hands failures on as they come', async () => {
    const shell = install_shell('panel', { sync_status: view('j1') });
    const log: string[] = [];
    render(<Poller subject="a" log={log} />);
    await pass(0);
    expect(log).toEqual(['a:j1']);
    shell.fail('sync_status', 'Durum okunamadı.');
    await pass(POLL_MS - 1);
    expect(log).toHaveLength(1);
    await pass(1);
    expect(log).toEqual(['a:j1', 'a:failed: Durum okunamadı.']);
    await pass(POLL_MS);
    expect(shell.count('sync_status')).toBe(3);
  });

  it('drops the answer of an ended poll: another subject starts afresh, and nothing runs once the component is gone', async () => {
    const shell = install_shell('panel', { sync_status: view('j1') });
    const held = shell.hold('sync_status', 1);
    const log: string[] = [];
    const screen = render(<Poller subject="a" log={log} />);
    await pass(0);
    screen.rerender(<Poller subject="b" log={log} />);
    await pass(0);
    await act(async () => held[0]!.resolve(view('late')));
    expect(log).toEqual(['b:j1']);
    screen.unmount();
    await pass(5 * POLL_MS);
    expect(shell.count('sync_status')).toBe(2);
  });

  it('asks nothing while not enabled, and ends when its step says so', async () => {
    const shell = install_shell('panel', { sync_status: null });
    const log: string[] = [];
    const screen = render(<Poller subject="a" log={log} enabled={false} />);
    await pass(3 * POLL_MS);
    expect(shell.count('sync_status')).toBe(0);
    screen.rerender(<Poller subject="a" log={log} stopOn="none" />);
    await pass(3 * POLL_MS);
    expect(log).toEqual(['a:none']);
    shell.reply('sync_status', fail('x'));
    await pass(3 * POLL_MS);
    expect(shell.count('sync_status')).toBe(1);
  });
});
