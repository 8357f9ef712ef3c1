import { afterEach, describe, expect, it } from 'vitest';
import { act, render } from '@testing-library/react';
import { useEvents } from './events';
import type { KelpoShell } from '../shell/bridge';
import { install_fake_shell, remove_fake_shell } from '../test/fake-shell';

afterEach(remove_fake_shell);

function Follower({ log, tag }: { log: string[]; tag: string }) {
  useEvents({
    'panel-open': (payload) => log.push(`${tag}:open:${String(payload)}`),
    'panel-refresh': () => log.push(`${tag}:refresh`),
  });
  return null;
}

describe('useEvents', () => {
  it('subscribes once, uses the latest handlers and undoes every subscription', async () => {
    const shell = install_fake_shell('panel', () => null);
    const log: string[] = [];
    const view = render(<Follower log={log} tag="one" />);
    await act(async () => {});
    view.rerender(<Follower log={log} tag="two" />);
    await act(async () => {});
    expect(shell.listening.get('panel-open')).toBe(1);
    shell.deliver('panel-open', 'jobs');
    shell.deliver('panel-refresh', null);
    expect(log).toEqual(['two:open:jobs', 'two:refresh']);
    view.unmount();
    await act(async () => {});
    expect(shell.listening.get('panel-open')).toBe(0);
    expect(shell.listening.get('panel-refresh')).toBe(0);
  });

  it('removes a subscription that completes after the component went away', async () => {
    const shell = install_fake_shell('panel', () => null);
    const release: (() => void)[] = [];
    const slow: KelpoShell = {
      ...shell,
      listen: (event, handler) =>
        new Promise((resolve) => release.push(() => resolve(shell.listen(event, handler)))),
    };
    window.__KELPO_SHELL__ = slow;
    const log: string[] = [];
    const view = render(<Follower log={log} tag="x" />);
    view.unmount();
    await act(async () => {
      release.forEach((go) => go());
    });
    await act(async () => {});
    shell.deliver('panel-open', '');
    expect(log).toEqual([]);
    expect(shell.listening.get('panel-open')).toBe(0);
  });
});
