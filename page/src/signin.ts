import { useCallback, useRef, useState } from 'react';
import { useCommand } from './lib/command';
import { usePoll } from './lib/poll';
import type { Company } from './shell/commands';
import { T } from './MainApp.texts';

/** Pauses of the sign-in checks, in milliseconds. */
export const RESUME_RETRY_MS = 5_000;
export const CODE_CHECK_MS = 2_500;
export const SIGNED_IN_CHECK_MS = 30_000;

/** What the main window does at the sign-in's turns. */
export interface SignInHooks {
  /**
   * The start-up check found the user signed in: the window reads the set-up
   * state and goes on; it calls `checked` once the first reading is in.
   */
  onSignedIn: (checked: () => void) => Promise<void>;
  /** A periodic check confirmed the account: the set-up state is read again. */
  onConfirmed: () => void;
  /** Nobody is signed in any more, or a new sign-in began: what the window knew of the set-up goes. */
  onSignedOut: () => void;
  /** A failure text to show, or '' to take the shown one away. */
  onError: (text: string) => void;
}

export interface SignIn {
  /** The signed-in account's address, or null. */
  email: string | null;
  /** The pairing code while a sign-in waits for the browser, or null. */
  code: string | null;
  company: Company | null;
  notice: string;
  /** The start-up check has not decided yet. */
  checking: boolean;
  /** A sign-in, its cancellation or a sign-out runs. */
  busy: boolean;
  chooseCompany(company: Company): void;
  start(differentAccount: boolean): Promise<void>;
  cancel(): Promise<void>;
  signOut(deleteFiles: boolean): Promise<void>;
}

/** An answer equal to what is shown keeps the value shown: the periodic checks then re-render nothing. */
export function same(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

/**
 * The main window's sign-in: the start-up check (again every 5 s while a
 * stored sign-in is resuming), the periodic checks (every 2.5 s while a code
 * is shown, every 30 s while signed in, each counted from the previous
 * answer), and the sign-in, its cancellation and the sign-out.
 */
export function useSignIn(hooks: SignInHooks): SignIn {
  const [email, setEmail] = useState<string | null>(null);
  const [code, setCode] = useState<string | null>(null);
  const [company, setCompanyState] = useState<Company | null>(null);
  const [notice, setNotice] = useState('');
  const [checking, setChecking] = useState(true);
  const [busy, setBusy] = useState(false);
  const latest = useRef(hooks);
  latest.current = hooks;
  const needsMain = useCommand('startup_needs_main');
  const beginLogin = useCommand('begin_login');
  const clearLogin = useCommand('clear_login');
  const signOutCommand = useCommand('sign_out');

  const setCompany = useCallback((next: Company | null) => {
    setCompanyState((shown) => (same(shown, next) ? shown : next));
  }, []);

  const reset = (text: string) => {
    setCode(null);
    setCompany(null);
    setEmail(null);
    setNotice('');
    latest.current.onSignedOut();
    latest.current.onError(text);
  };

  // Start-up check: once, when the window's page is first shown.
  usePoll(
    'auth_status',
    async (answer) => {
      if (!answer.ok) {
        reset(answer.error);
        setChecking(false);
        void needsMain();
        return null;
      }
      const reply = answer.value;
      setNotice(reply.notice ?? '');
      if (reply.resuming) {
        void needsMain();
        return RESUME_RETRY_MS;
      }
      if (!reply.authenticated) {
        setChecking(false);
        void needsMain();
        return null;
      }
      setEmail(reply.email || T.account);
      setCompany(reply.selectedCompany);
      await latest.current.onSignedIn(() => setChecking(false));
      return null;
    },
    [],
    { first: 'now' },
  );

  // Periodic check while a code is shown or someone is signed in; a new code or e-mail starts over.
  const period = code !== null ? CODE_CHECK_MS : SIGNED_IN_CHECK_MS;
  usePoll(
    'auth_status',
    (answer) => {
      if (!answer.ok) {
        reset(answer.error);
        void clearLogin();
        return null;
      }
      const reply = answer.value;
      if (reply.authenticated) {
        setCompany(reply.selectedCompany);
        setEmail(reply.email || T.account);
        setNotice(reply.notice ?? '');
        setCode(null);
        latest.current.onError('');
        latest.current.onConfirmed();
      } else if (!reply.pending) {
        reset(T.notSignedIn);
        return null;
      }
    },
    [code, email],
    { period, first: period, enabled: code !== null || email !== null },
  );

  const start = async (differentAccount: boolean) => {
    setBusy(true);
    latest.current.onError('');
    const answer = await beginLogin({ differentAccount });
    if (answer.ok) {
      latest.current.onSignedOut();
      setCompany(null);
      setEmail(null);
      setCode(answer.value.displayCode);
    } else {
      latest.current.onError(answer.error);
    }
    setBusy(false);
  };

  const cancel = async () => {
    setBusy(true);
    setCode(null);
    const answer = await clearLogin();
    latest.current.onError(answer.ok ? '' : T.cancelFailed);
    setBusy(false);
  };

  const signOut = async (deleteFiles: boolean) => {
    if (deleteFiles && !window.confirm(T.deleteQuestion)) return;
    setBusy(true);
    const answer = await signOutCommand({ deleteFiles });
    reset(answer.ok ? '' : answer.error);
    setBusy(false);
  };

  return { email, code, company, notice, checking, busy, chooseCompany: setCompany, start, cancel, signOut };
}
