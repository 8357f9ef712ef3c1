import { useCallback, useRef, useState } from 'react';
import { useCommand } from './lib/command';
import { useEvents } from './lib/events';
import { useConfirming } from './lib/prefixes';
import { ManagementShell } from './management/ManagementShell';
import type { ChosenJob, SetupStage, SetupStateView, ShellSection } from './shell/commands';
import { QuitDialog } from './main/QuitDialog';
import { SetupWizard } from './main/SetupWizard';
import { same, useSignIn } from './signin';
import { T } from './MainApp.texts';

/** Whether the wizard's job step shows `text` for the set-up state `setup`. */
function shownInJobStep(text: string, setup: SetupStateView | null): boolean {
  return setup?.stage === 'job' && (setup.shareProblem === text || setup.unavailable === text);
}

/** The main window's face: the set-up wizard until set-up is ready, then the management shell. */
export function MainApp() {
  const [setup, setSetupState] = useState<SetupStateView | null>(null);
  const [activating, setActivating] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [quit, setQuit] = useState<{ id: number; count: number } | null>(null);
  const [startSection, setStartSection] = useState<ShellSection['id'] | null>(null);
  // Every "tray-signout" builds the shell anew, even at the same section.
  const [shellBuild, setShellBuild] = useState(0);
  const readSetup = useCommand('setup_state', 'shown');
  const needsMain = useCommand('startup_needs_main');
  const focusMain = useCommand('focus_main', 'shown');
  const cancelQuit = useCommand('cancel_quit');
  // Every activation's answer counts: the wizard waits for its own, whatever else was asked meanwhile.
  const activate = useConfirming(
    'activate_job',
    T.folderRefused,
    async (question) => {
      await focusMain();
      return window.confirm(question);
    },
    'shown',
  );

  // The activation reads the company of the latest set-up state, not of the last render.
  const setupRef = useRef<SetupStateView | null>(null);
  const setSetup = useCallback((next: SetupStateView | null) => {
    if (same(setupRef.current, next)) return;
    setupRef.current = next;
    setSetupState(next);
  }, []);

  const reloadSetupState = async (): Promise<SetupStateView | null> => {
    const answer = await readSetup();
    if (!answer.ok) return null;
    setSetup(answer.value);
    return answer.value;
  };

  const activateChosenJob = async (job: ChosenJob, openExplorer: boolean, resume = false): Promise<void> => {
    const tenantId = setupRef.current?.company?.tenantId;
    if (!tenantId) return;
    setActivating(job.orderNumber || job.customerName);
    setError('');
    const answer = await activate({
      tenantId,
      jobId: job.id,
      orderNumber: job.orderNumber,
      customerName: job.customerName,
      confirmFolder: null,
      openExplorer,
      resume,
    });
    // A refusal was asked in front of the user already; a resumption never brings the window forward.
    if (!answer.ok && !answer.refused && !resume) void focusMain();
    setActivating(null);
    const after = await reloadSetupState();
    // A failure the job step shows (the share's problem, or why the job is gone) is told there
    // once: as a toast too, it said the same again over the step's buttons.
    if (!answer.ok && !shownInJobStep(answer.error, after)) setError(answer.error);
  };

  const signIn = useSignIn({
    onSignedIn: async (checked) => {
      const first = await reloadSetupState();
      checked();
      if (first?.stage === 'job' && first.remembered) await activateChosenJob(first.remembered, false, true);
      const settled = await reloadSetupState();
      if (settled && settled.stage !== 'ready' && !settled.unavailable) void needsMain();
    },
    onConfirmed: () => void reloadSetupState(),
    onSignedOut: () => setSetup(null),
    onError: setError,
  });

  const { email } = signIn;
  const stage: SetupStage = email === null ? 'login' : (setup?.stage ?? 'company');
  const shownCompany = setup?.company ?? signIn.company;
  const settled = () => void reloadSetupState();
  const shellShown = stage === 'ready' && shownCompany !== null && email !== null;

  useEvents({
    'tray-login': () => document.getElementById('login-button')?.focus(),
    'tray-signout': () => {
      if (shellShown) {
        setStartSection('account');
        setShellBuild((n) => n + 1);
        return;
      }
      // The wizard has no account section to open: a signed-in user is asked here, and signed out.
      // The shell's start section stays: a "no" leaves everything as it was, the next job opens
      // at the jobs.
      if (signIn.email !== null && !signIn.busy && window.confirm(T.signOutQuestion)) void signIn.signOut(false);
    },
    'tray-quit': (count) => setQuit((open) => ({ id: (open?.id ?? 0) + 1, count })),
    'select-job': (job) => void activateChosenJob(job, true, false),
    'job-cleared': () => void reloadSetupState(),
  });

  return (
    <div className="main-face">
      {shellShown ? (
        <ManagementShell
          key={`${startSection ?? 'jobs'}:${shellBuild}`}
          email={email}
          company={shownCompany}
          job={setup?.job ?? null}
          activating={activating}
          busy={signIn.busy}
          startSection={startSection}
          onActivate={(job) => void activateChosenJob(job, true)}
          onCompany={signIn.chooseCompany}
          onSettled={settled}
          onSignIn={(different) => void signIn.start(different)}
          onSignOut={(deleteFiles) => void signIn.signOut(deleteFiles)}
        />
      ) : (
        <SetupWizard
          stage={stage}
          email={email}
          code={signIn.code}
          busy={signIn.busy}
          checking={signIn.checking}
          notice={signIn.notice}
          company={shownCompany}
          setup={setup}
          activating={activating}
          onSignIn={(different) => void signIn.start(different)}
          onCancelSignIn={() => void signIn.cancel()}
          onCompany={signIn.chooseCompany}
          onSettled={settled}
          onActivate={(job) => activateChosenJob(job, true)}
          onResume={(job) => void activateChosenJob(job, false, true)}
        />
      )}
      {stage === 'ready' && signIn.notice && (
        <div className="banner top" role="status">
          {signIn.notice}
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
        <QuitDialog
          key={quit.id}
          count={quit.count}
          onCancel={() => {
            setQuit(null);
            void cancelQuit();
          }}
          onFailed={(text) => {
            setQuit(null);
            setError(text);
          }}
        />
      )}
    </div>
  );
}
