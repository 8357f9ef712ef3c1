// What the main window hands the management shell and does with its requests;
// the shell itself is replaced by a stand-in that records them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { fail, install_shell, remove_shell, type FakeShell } from './test/fake-shell';
import { MainApp } from './MainApp';
import { SIGNED_IN_CHECK_MS } from './signin';

const builds: string[] = [];
// The company name of every render of the shell.
const renders: string[] = [];

vi.mock('./management/ManagementShell', async () => {
  const { useState } = await import('react');
  return {
    ManagementShell: (props: {
      startSection: string | null;
      onSignOut: (deleteFiles: boolean) => void;
      email: string;
      company: { tenantName: string };
    }) => {
      renders.push(props.company.tenantName);
      // Counts how often the shell is built anew, not rendered.
      const [id] = useState(() => {
        builds.push(props.startSection ?? 'jobs');
        return builds.length;
      });
      return (
        <nav aria-label="Bölümler" data-build={id}>
          <span>{props.email}</span>
          <button onClick={() => props.onSignOut(false)}>Çıkış yap</button>
          <button onClick={() => props.onSignOut(true)}>Dosyaları silerek çıkış yap</button>
        </nav>
      );
    },
  };
});

/** Lets `ms` of fake time pass, with React's updates applied. */
async function pass(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const COMPANY = { tenantId: 't1', tenantName: 'Ada Yapı' };
const JOB = { id: 'j1', orderNumber: '2026-0142', customerName: 'Deniz Tekstil' };

function ready(failure: string | null = null): FakeShell {
  return install_shell('main', {
    auth_status: {
      authenticated: true,
      pending: false,
      resuming: false,
      email: 'ayse@ornek.com.tr',
      notice: null,
      selectedCompany: COMPANY,
      resumeJob: null,
      resumeDrive: null,
    },
    setup_state: {
      stage: 'ready',
      company: COMPANY,
      job: JOB,
      unavailable: null,
      remembered: null,
      shareProblem: null,
    },
    sign_out: failure === null ? null : fail(failure),
  });
}

afterEach(() => {
  vi.useRealTimers();
  remove_shell();
  vi.restoreAllMocks();
  builds.length = 0;
  renders.length = 0;
});

describe('MainApp with the management shell', () => {
  it.each([
    { name: 'deletion confirmed', deleteFiles: true, confirmed: true, failure: null },
    { name: 'no deletion asked', deleteFiles: false, confirmed: null, failure: null },
    {
      name: 'a partial failure',
      deleteFiles: false,
      confirmed: null,
      failure: 'Bu bilgisayardaki iş dosyaları silinemedi (açık dosya olabilir).',
    },
  ])('signs out: $name', async ({ deleteFiles, confirmed, failure }) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(confirmed ?? false);
    const shell = ready(failure);
    render(<MainApp />);
    fireEvent.click(
      await screen.findByRole('button', { name: deleteFiles ? 'Dosyaları silerek çıkış yap' : 'Çıkış yap' }),
    );
    await screen.findByRole('heading', { name: 'Kelpo hesabınızla giriş yapın' });
    expect(shell.calls_of('sign_out')).toEqual([{ deleteFiles }]);
    expect(confirm).toHaveBeenCalledTimes(deleteFiles ? 1 : 0);
    if (deleteFiles) {
      expect(confirm).toHaveBeenCalledWith(
        "Bu bilgisayardaki tüm Kelpo iş dosyaları silinecek. Tolvu'daki dosyalar silinmez, ancak henüz yüklenmemiş değişiklikler kaybolur.\n\nDevam edilsin mi?",
      );
    }
    if (failure) expect(screen.getByRole('alert')).toHaveTextContent(`${failure} Kapat`);
    else expect(screen.queryByRole('alert')).toBeNull();
  });

  it('calls nothing when the deletion is not confirmed', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(false);
    const shell = ready();
    render(<MainApp />);
    fireEvent.click(await screen.findByRole('button', { name: 'Dosyaları silerek çıkış yap' }));
    await act(async () => {});
    expect(shell.calls.map((c) => c.cmd)).not.toContain('sign_out');
    expect(screen.getByRole('navigation', { name: 'Bölümler' })).toBeInTheDocument();
  });

  it('renders nothing anew after a periodic sign-in check that answers what is shown', async () => {
    vi.useFakeTimers();
    const shell = ready();
    render(<MainApp />);
    await pass(100);
    expect(screen.getByRole('navigation', { name: 'Bölümler' })).toBeInTheDocument();
    const before = renders.length;

    await pass(SIGNED_IN_CHECK_MS);
    expect(shell.calls_of('auth_status')).toHaveLength(2);
    expect(shell.calls_of('setup_state').length).toBeGreaterThanOrEqual(2);
    expect(renders).toHaveLength(before);

    // A changed answer is shown at the next check.
    const renamed = { ...COMPANY, tenantName: 'Ada Yapı A.Ş.' };
    shell.reply('auth_status', {
      authenticated: true,
      pending: false,
      resuming: false,
      email: 'ayse@ornek.com.tr',
      notice: null,
      selectedCompany: renamed,
      resumeJob: null,
      resumeDrive: null,
    });
    shell.reply('setup_state', {
      stage: 'ready',
      company: renamed,
      job: JOB,
      unavailable: null,
      remembered: null,
      shareProblem: null,
    });
    await pass(SIGNED_IN_CHECK_MS);
    expect(shell.calls_of('auth_status')).toHaveLength(3);
    expect(renders.at(-1)).toBe('Ada Yapı A.Ş.');
  });

  it('builds the shell anew at the account section at every "tray-signout"', async () => {
    const shell = ready();
    render(<MainApp />);
    await screen.findByRole('navigation', { name: 'Bölümler' });
    expect(builds).toEqual(['jobs']);
    act(() => shell.send('tray-signout'));
    await waitFor(() => expect(builds).toEqual(['jobs', 'account']));
    act(() => shell.send('tray-signout'));
    await waitFor(() => expect(builds).toEqual(['jobs', 'account', 'account']));
  });
});
