import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CONFIRM_ACTIVATE,
  CONFIRM_ARCHIVE,
  confirm_path,
  confirm_question,
  invoke_confirming,
  settings_message,
  show_failure,
} from './prefixes';
import { fail, install_shell, remove_shell } from '../test/fake-shell';

afterEach(remove_shell);

const PATH = 'C:\\İşler\\Müşteriler\\Başka\\2026\\1042';

describe('failure prefixes', () => {
  it.each([
    ['ONAY_GEREKLI:' + PATH, PATH, null],
    ['ONAY_GEREKLI:', '', null],
    ['ONAY_GEREKLI: leading blank kept', ' leading blank kept', null],
    ['AYAR_GEREKLI:Ağ klasörü ayarı yok.', null, 'Ağ klasörü ayarı yok.'],
    ['onay_gerekli:x', null, null],
    ['Bir şey ONAY_GEREKLI:x', null, null],
  ])('%j', (text, path, message) => {
    expect(confirm_path(text)).toBe(path);
    expect(settings_message(text)).toBe(message);
  });

  it('words the question in three parts separated by empty lines', () => {
    expect(confirm_question(PATH, 'activate')).toBe(`Bu klasör bu işe ait mi?\n\n${PATH}\n\n${CONFIRM_ACTIVATE}`);
    expect(confirm_question('', 'archive')).toBe(`Bu klasör bu işe ait mi?\n\n\n\n${CONFIRM_ARCHIVE}`);
  });
});

describe('invoke_confirming', () => {
  const args = { tenantId: 't', jobId: 'j', confirmFolder: null };

  it('repeats the call with the confirmed folder and asks again while it is asked', async () => {
    const answers = ['ONAY_GEREKLI:' + PATH, 'ONAY_GEREKLI:D:\\ikinci', null];
    const shell = install_shell('panel', {
      archive_open: () => {
        const next = answers.shift();
        return typeof next === 'string' ? fail(next) : { folder: 'D:\\ikinci', downloaded: 0, note: null };
      },
    });
    const ask = vi.fn(() => true);
    const result = await invoke_confirming('archive_open', args, 'Klasör onaylanmadı.', ask);
    expect(result).toEqual({ folder: 'D:\\ikinci', downloaded: 0, note: null });
    expect(ask.mock.calls.map((call) => (call as unknown[])[0])).toEqual([
      confirm_question(PATH, 'archive'),
      confirm_question('D:\\ikinci', 'archive'),
    ]);
    expect(shell.calls.map((call) => call.args.confirmFolder)).toEqual([null, PATH, 'D:\\ikinci']);
    expect(shell.calls.every((call) => call.cmd === 'archive_open' && call.args.jobId === 'j')).toBe(true);
  });

  it('rejects with the refusal text on Cancel and passes other failures unchanged', async () => {
    install_shell('main', { activate_job: fail('ONAY_GEREKLI:' + PATH) });
    const activate = {
      tenantId: 't',
      jobId: 'j',
      orderNumber: '1042',
      customerName: 'Yılmaz',
      openExplorer: true,
      resume: false,
    };
    const ask = vi.fn(() => false);
    await expect(invoke_confirming('activate_job', activate, 'Klasör onaylanmadı; iş açılmadı.', ask)).rejects.toBe(
      'Klasör onaylanmadı; iş açılmadı.',
    );
    expect(ask).toHaveBeenCalledWith(confirm_question(PATH, 'activate'));

    install_shell('main', { activate_job: fail('Bu işin klasörü bulunamadı.') });
    await expect(invoke_confirming('activate_job', activate, 'x', ask)).rejects.toBe('Bu işin klasörü bulunamadı.');
  });

  it('shows the rest of a settings request and opens the settings', async () => {
    const shell = install_shell('panel', { open_settings: null });
    expect(show_failure("AYAR_GEREKLI:Ağ klasörü şifresi kayıtlı değil. Ayarlar'dan girin.")).toBe(
      "Ağ klasörü şifresi kayıtlı değil. Ayarlar'dan girin.",
    );
    expect(show_failure('Taşıma tamamlanamadı.')).toBe('Taşıma tamamlanamadı.');
    expect(shell.calls).toEqual([{ cmd: 'open_settings', args: {} }]);
  });
});
