import { afterEach, describe, expect, it } from 'vitest';
import { NO_BRIDGE_TEXT, app_version, failure_text, invoke_raw, listen, window_label } from './bridge';
import { invoke } from './commands';
import { install_shell, remove_shell } from '../test/fake-shell';

afterEach(remove_shell);

// A host that rejects with anything: the client must still give a text.
function rejecting_shell(reason: unknown) {
  window.__KELPO_SHELL__ = {
    label: 'main',
    invoke: () => Promise.reject(reason),
    appVersion: () => Promise.resolve('0.1.7'),
    listen: () => Promise.resolve(() => undefined),
    deliver: () => undefined,
  };
}

describe('bridge client', () => {
  it('sends an empty object for a command without arguments', async () => {
    const shell = install_shell('main', { open_jobs: null });
    await expect(invoke('open_jobs')).resolves.toBeNull();
    expect(shell.calls).toEqual([{ cmd: 'open_jobs', args: {} }]);
  });

  it.each([
    ['a text', 'Firma listesi doğrulanamadı.', 'Firma listesi doğrulanamadı.'],
    ['an Error', new Error('Command nope not found'), 'Command nope not found'],
    ['an object with a message', { message: 'Giriş yanıtı doğrulanamadı.' }, 'Giriş yanıtı doğrulanamadı.'],
    ['a number', 42, '42'],
  ])('rejects with the failure text when the host rejects with %s', async (_name, reason, text) => {
    rejecting_shell(reason);
    await expect(invoke_raw('list_companies')).rejects.toBe(text);
    expect(failure_text(reason)).toBe(text);
  });

  it('fails with a clear text when the page runs without the application', async () => {
    expect(window_label()).toBe('');
    await expect(invoke_raw('auth_status')).rejects.toBe(NO_BRIDGE_TEXT);
    await expect(app_version()).rejects.toBe(NO_BRIDGE_TEXT);
  });

  it('reads the label and the version, and delivers absent payloads as null', async () => {
    install_shell('panel');
    expect(window_label()).toBe('panel');
    expect(await app_version()).toBe('0.1.7');
    const seen: unknown[] = [];
    const unsubscribe = await listen('panel-refresh', (payload) => seen.push(payload));
    window.__KELPO_SHELL__!.deliver('panel-refresh', undefined);
    unsubscribe();
    window.__KELPO_SHELL__!.deliver('panel-refresh', 'late');
    expect(seen).toEqual([null]);
  });
});
