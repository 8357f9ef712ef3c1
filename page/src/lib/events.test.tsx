import { afterEach, describe, expect, it } from 'vitest';
import { act, render } from '@testing-library/react';
import { useEvents } from './events';
import type { KelpoShell } from '../shell/bridge';
import { install_shell, remove_shell } from '../test/fake-shell';

afterEach(remove_shell);

function Follower({ log, tag }: { log: string[]; tag: string }) {
  useEvents({
    'panel-open': (view) => log.push(`${tag}:open:${view}`),
    'panel-refresh': () => log.push(`${tag}:refresh`),
    'archive-progress': (progress) => log.push(`${tag}:progress:${progress.done}/${progress.total}`),
  });
  return null;
}

describe('useEvents', () => {
  it('subscribes once, uses the latest handlers and undoes every subscription', async () => {
    const shell = install_shell('panel');
    const log: string[] = [];
    const view = render(<Follower log={log} tag="one" />);
    await act(async () => {});
    view.rerender(<Follower log={log} tag="two" />);
    await act(async () => {});
    expect(shell.listening('panel-open')).toBe(1);
    shell.send('panel-open', 'jobs');
    shell.send('panel-refresh');
    expect(log).toEqual(['two:open:jobs', 'two:refresh']);
    view.unmount();
    await act(async () => {});
    expect(shell.listening('panel-open')).toBe(0);
    expect(shell.listening('panel-refresh')).toBe(0);
  });

  it('gets an event the host held until the page listened, the latest of each name', async () => {
    const shell = install_shell('panel');
    shell.send('panel-open', 'jobs');
    shell.send('panel-open', 'downloads');
    shell.send('archive-progress', { done: 1, total: 4, file: 'a.pdf' });
    const log: string[] = [];
    const view = render(<Follower log={log} tag="x" />);
    await act(async () => {});
    expect(log.sort()).toEqual(['x:open:downloads', 'x:progress:1/4']);
    // Once the page has listened, an event it no longer follows is not kept for it.
    view.unmount();
    await act(async () => {});
    shell.send('panel-refresh');
    render(<Follower log={log} tag="y" />);
    await act(async () => {});
    expect(log).not.toContain('y:refresh');
  });

  it('removes a subscription that completes after the component went away', async () => {
    const shell = install_shell('panel');
    const real = window.__KELPO_SHELL__!;
    const release: (() => void)[] = [];
    const slow: KelpoShell = {
      ...real,
      listen: (event, handler) => new Promise((resolve) => release.push(() => resolve(real.listen(event, handler)))),
    };
    window.__KELPO_SHELL__ = slow;
    const log: string[] = [];
    const view = render(<Follower log={log} tag="x" />);
    view.unmount();
    await act(async () => {
      release.forEach((go) => go());
    });
    await act(async () => {});
    shell.send('panel-open', '');
    expect(log).toEqual([]);
    expect(shell.listening('panel-open')).toBe(0);
  });
});
