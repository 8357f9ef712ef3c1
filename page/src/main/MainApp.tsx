import { useCallback, useEffect, useRef, useState } from 'react';
import { Chain } from '../lib/chain';
import { useEvents } from '../lib/events';
import { confirm_path, confirm_question } from '../lib/prefixes';
import { ManagementShell } from '../management/ManagementShell';
import { failure_text } from '../shell/bridge';
import { invoke, type ChosenJob, type Company, type SetupStage, type SetupStateView } from '../shell/commands';
import { QuitDialog, type QuitState } from './QuitDialog';
import { SetupWizard } from './SetupWizard';
import { T } from './MainApp.texts';

/** Pauses of the sign-in checks, in milliseconds. */
export const RESUME_RETRY_MS = 5_000;
export const CODE_CHECK_MS = 2_500;
export const SIGNED_IN_CHECK_MS = 30_000;

const ignore = () => undefined;

function chosen_job(payload: unknown): ChosenJob | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { id, orderNumber, customerName } = payload as Record<string, unknown>;
  if (typeof id !== 'string') return null;
  return {
    id,
    orderNumber: typeof orderNumber === 'string' ? orderNumber : '',
    customerName: typeof customerName === 'string' ? customerName : '',
  };
}

/**
 * An answer equal to what is shown keeps the value shown: the periodic checks then re-render
 * nothing, in a window that is mostly hidden.
 */
function same(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

/** The main window's face: the set-up wizard until set-up is ready, then the management shell. */
export function MainApp() {
  const [company, setCompanyState] = useState<Company | null>(null);
  const [setup, setSetupState] = useState<SetupStateView | null>(null);
  const [activating, setActivating] = useState<string | null>(null);
  const [code, setCode] = useState<string | null>(null);
  const [email, setEmail] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [checking, setChecking] = useState(true);
  const [quit, setQuit] = useState<(QuitState & { id: number }) | null>(null);
  const [startSection, setStartSection] = useState<string | null>(null);
  // Every "tray-signout" builds the shell anew, even at the same section.
  const [shellBuild, setShellBuild] = useState(0);

  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  // The activation reads the company of the latest set-up state, not of the last render.
  const setupRef = useRef<SetupStateView | null>(null);
  const setSetup = useCallback((next: SetupStateView | null) => {
    if (same(setupRef.current, next)) return;
    setupRef.current = next;
    setSetupState(next);
  }, []);
  const setCompany = useCallback((next: Company | null) => {
    setCompanyState((shown) => (same(shown, next) ? shown : next));
  }, []);

  const reloadSetupState = useCallback(async (): Promise<SetupStateView | null> => {
    try {
      const next = await invoke('setup_state');
      if (!shown.current) return null;
      setSetup(next);
      return next;
    } catch {
      return null;
    }
  }, [setSetup]);

  const resetToSignedOut = useCallback(
    (text: string) => {
      setCode(null);
      setSetup(null);
      setCompany(null);
      setEmail(null);
      setNotice('');
      setError(text);
    },
    [setSetup, setCompany],
  );

  const needsMain = () => void invoke('startup_needs_main').catch(ignore);
  const focusMain = () => invoke('focus_main').catch(ignore);

  const activateChosenJob = async (
    job: ChosenJob,
    openExplorer: boolean,
    resume = false,
    confirmFolder: string | null = null,
  ): Promise<void> => {
    const tenantId = setupRef.current?.company?.tenantId;
    if (!tenantId) return;
    setActivating(job.orderNumber || job.customerName);
    setError('');
    try {
      await invoke('activate_job', {
        tenantId,
        jobId: job.id,
        orderNumber: job.orderNumber,
        customerName: job.customerName,
        confirmFolder,
        openExplorer,
        resume,
      });
    } catch (reason) {
      const text = failure_text(reason);
      const path = confirm_path(text);
      if (path !== null) {
        await focusMain();
        if (window.confirm(confirm_question(path, 'activate'))) {
          return activateChosenJob(job, openExplorer, resume, path);
        }
        setError(T.folderRefused);
      } else {
        setError(text);
        if (!resume) void focusMain();
      }
    }
    setActivating(null);
    await reloadSetupState();
  };

  // Start-up check: once, when the window's page is first shown.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const check = async () => {
      let reply;
      try {
        reply = await invoke('auth_status');
      } catch (reason) {
        if (!shown.current) return;
        resetToSignedOut(failure_text(reason));
        setChecking(false);
        needsMain();
        return;
      }
      if (!shown.current) return;
      setNotice(reply.notice ?? '');
      if (reply.resuming) {
        needsMain();
        timer = setTimeout(() => void check(), RESUME_RETRY_MS);
        return;
      }
      if (!reply.authenticated) {
        setChecking(false);
        needsMain();
        return;
      }
      setEmail(reply.email || T.account);
      setCompany(reply.selectedCompany);
      const first = await reloadSetupState();
      if (!shown.current) return;
      setChecking(false);
      if (first?.stage === 'job' && first.remembered) {
        await activateChosenJob(first.remembered, false, true);
      }
      const settled = await reloadSetupState();
      if (settled && settled.stage !== 'ready' && !settled.unavailable) needsMain();
    };
    void check();
    return () => {
      if (timer !== null) clearTimeout(timer);
    };
    // Runs once, when the window's page is first shown; it reads state through refs and setters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Periodic sign-in check: every 2.5 s while a code is shown, every 30 s while
  // signed in, counted from the previous answer; a new code or e-mail starts over.
  useEffect(() => {
    if (code === null && email === null) return;
    const period = code !== null ? CODE_CHECK_MS : SIGNED_IN_CHECK_MS;
    const chain = new Chain(async (alive) => {
      try {
        const reply = await invoke('auth_status');
        if (!alive()) return null;
        if (reply.authenticated) {
          setCompany(reply.selectedCompany);
          setEmail(reply.email || T.account);
          setNotice(reply.notice ?? '');
          setCode(null);
          setError('');
          void reloadSetupState();
        } else if (!reply.pending) {
          resetToSignedOut(T.notSignedIn);
          return null;
        }
      } catch (reason) {
        if (!alive()) return null;
        resetToSignedOut(failure_text(reason));
        void invoke('clear_login').catch(ignore);
        return null;
      }
      return period;
    }).start(period);
    return () => chain.stop();
  }, [code, email, reloadSetupState, resetToSignedOut, setCompany]);

  const startSignIn = async (differentAccount: boolean) => {
    setBusy(true);
    setError('');
    try {
      const reply = await invoke('begin_login', { differentAccount });
      setSetup(null);
      setCompany(null);
      setEmail(null);
      setCode(reply.displayCode);
    } catch (reason) {
      setError(failure_text(reason));
    }
    setBusy(false);
  };

  const cancelSignIn = async () => {
    setBusy(true);
    setCode(null);
    try {
      await invoke('clear_login');
      setError('');
    } catch {
      setError(T.cancelFailed);
    }
    setBusy(false);
  };

  const signOutUser = async (deleteFiles: boolean) => {
    if (deleteFiles && !window.confirm(T.deleteQuestion)) return;
    setBusy(true);
    let text = '';
    try {
      await invoke('sign_out', { deleteFiles });
    } catch (reason) {
      text = failure_text(reason);
    }
    resetToSignedOut(text);
    setBusy(false);
  };

  // The quit dialog: an answer that comes back after the dialog closed (or was
  // opened anew) changes nothing.
  const quitId = useRef(0);
  const quitApp = async (wait: boolean) => {
    const id = quitId.current;
    setQuit((open) => (open && open.id === id ? { ...open, waiting: wait } : open));
    try {
      const left = await invoke('quit_app', { wait });
      setQuit((open) => (open && open.id === id ? { ...open, waiting: false, failed: left } : open));
    } catch (reason) {
      if (quitId.current !== id) return;
      quitId.current++;
      setQuit(null);
      setError(failure_text(reason));
    }
  };
  const cancelQuit = () => {
    quitId.current++;
    setQuit(null);
    void invoke('cancel_quit').catch(ignore);
  };

  useEvents({
    'tray-login': () => document.getElementById('login-button')?.focus(),
    'tray-signout': () => {
      setStartSection('account');
      setShellBuild((n) => n + 1);
    },
    'tray-quit': (payload) => {
      const id = ++quitId.current;
      setQuit({ id, count: typeof payload === 'number' ? payload : 0, waiting: false, failed: null });
    },
    'select-job': (payload) => {
      const job = chosen_job(payload);
      if (job) void activateChosenJob(job, true, false);
    },
    'job-cleared': () => void reloadSetupState(),
  });

  const stage: SetupStage = email === null ? 'login' : (setup?.stage ?? 'company');
  const shownCompany = setup?.company ?? company;
  const chooseCompany = (next: Company) => setCompany(next);
  const settled = () => void reloadSetupState();

  return (
    <div className="main-face">
      {stage === 'ready' && shownCompany && email !== null ? (
        <ManagementShell
          key={`${startSection ?? 'jobs'}:${shellBuild}`}
          email={email}
          company={shownCompany}
          job={setup?.job ?? null}
          activating={activating}
          busy={busy}
          startSection={startSection}
          onActivate={(job) => void activateChosenJob(job, true)}
          onCompany={chooseCompany}
          onSettled={settled}
          onSignIn={(different) => void startSignIn(different)}
          onSignOut={(deleteFiles) => void signOutUser(deleteFiles)}
        />
      ) : (
        <SetupWizard
          stage={stage}
          email={email}
          code={code}
          busy={busy}
          checking={checking}
          notice={notice}
          company={shownCompany}
          setup={setup}
          activating={activating}
          onSignIn={(different) => void startSignIn(different)}
          onCancelSignIn={() => void cancelSignIn()}
          onCompany={chooseCompany}
          onSettled={settled}
          onActivate={(job) => activateChosenJob(job, true)}
          onResume={(job) => void activateChosenJob(job, false, true)}
        />
      )}
      {stage === 'ready' && notice && (
        <div className="banner top" role="status">
          {notice}
        </div>
      )}
      {error && (
        <div className="toast" role="alert">
          {error}{' '}
          <button type="button" className="link" onClick={() => setError('')}>
            {T.close}
          </button>
        </div>
      )}
      {quit && (
        <QuitDialog quit={quit} onWait={() => void quitApp(true)} onQuit={() => void quitApp(false)} onCancel={cancelQuit} />
      )}
    </div>
  );
}
