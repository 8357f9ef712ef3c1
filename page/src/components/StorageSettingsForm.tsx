import { useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { ErrorLine } from './ErrorLine';
import { LoadingLine } from './LoadingLine';
import { useCommand } from '../lib/command';
import { drive_letter_key } from '../lib/drive';
import { useEvents } from '../lib/events';
import type { NetworkTestResult, StorageMode, StorageSettingsView } from '../shell/commands';
import { T } from './StorageSettingsForm.texts';

export interface StorageSettingsHandle {
  /** Saves the form; true when the settings were stored. */
  save(): Promise<boolean>;
}

export interface StorageSettingsFormProps {
  onJobCleared?: () => void;
  onSaved?: () => void;
  hideSave?: boolean;
  handle?: Ref<StorageSettingsHandle>;
}

interface Fields {
  storage: StorageMode;
  networkRoot: string;
  networkUser: string;
  password: string;
  driveLetter: string;
  hotkey: boolean;
  openExplorer: boolean;
}

const INITIAL: Fields = {
  storage: 'tolvu',
  networkRoot: '',
  networkUser: '',
  password: '',
  driveLetter: 'Y',
  hotkey: true,
  openExplorer: true,
};

/** Whether saving `fields` over `view` ends the active job, as the native side decides it. */
export function drops_job(view: StorageSettingsView | null, fields: Fields): boolean {
  if (!view) return false;
  return (
    fields.storage !== view.storage ||
    fields.networkRoot.trim() !== view.networkRoot.trim() ||
    fields.networkUser.trim() !== view.networkUser.trim() ||
    drive_letter_key(fields.driveLetter) !== drive_letter_key(view.driveLetter)
  );
}

/** A field's value when the settings are read again: the user's edit, if any, else the new one. */
function kept<T>(field: T, was: T | undefined, now: T): T {
  return was !== undefined && field !== was ? field : now;
}

/** Where job folders live, and the settings that belong to this computer. */
export function StorageSettingsForm({ onJobCleared, onSaved, hideSave, handle }: StorageSettingsFormProps) {
  const [view, setView] = useState<StorageSettingsView | null>(null);
  const [fields, setFields] = useState<Fields>(INITIAL);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [failure, setFailure] = useState('');
  const [test, setTest] = useState<NetworkTestResult | null>(null);
  // A share test runs; its answer is awaited.
  const [testing, setTesting] = useState(false);
  // Counts the share tests begun and answered, so that each news of a test is brought into view.
  const [testNews, setTestNews] = useState(0);
  // The line that tells of the share test: its busy line, then its answer.
  const testLine = useRef<HTMLDivElement>(null);
  const getSettings = useCommand('get_storage_settings');
  const testNetwork = useCommand('test_network');
  const saveSettings = useCommand('save_storage_settings', 'always');

  // The view the fields were last filled from, for telling the user's edits apart.
  const shown = useRef<StorageSettingsView | null>(null);

  const apply = (next: StorageSettingsView) => {
    shown.current = next;
    setView(next);
    setFields((old) => ({
      ...old,
      storage: next.storage,
      networkRoot: next.networkRoot,
      networkUser: next.networkUser,
      driveLetter: next.driveLetter,
      hotkey: next.hotkey,
      openExplorer: next.openExplorer,
    }));
  };

  // The settings changed elsewhere (a storage switch from the panel): the mode always follows
  // them, so that a save never switches back to a mode no longer in force; a field the user has
  // edited and not saved keeps the edit.
  const follow = (next: StorageSettingsView) => {
    const before = shown.current;
    shown.current = next;
    setView(next);
    setFields((old) => ({
      ...old,
      storage: next.storage,
      networkRoot: kept(old.networkRoot, before?.networkRoot, next.networkRoot),
      networkUser: kept(old.networkUser, before?.networkUser, next.networkUser),
      driveLetter: kept(old.driveLetter, before?.driveLetter, next.driveLetter),
      hotkey: kept(old.hotkey, before?.hotkey, next.hotkey),
      openExplorer: kept(old.openExplorer, before?.openExplorer, next.openExplorer),
    }));
  };

  useEffect(() => {
    void getSettings().then((answer) => {
      if (answer.ok) apply(answer.value);
      else setFailure(answer.error);
    });
  }, [getSettings]);

  useEvents({
    'job-cleared': () => {
      // A newer call drops the first reading's answer: its failure is then this one's to show.
      void getSettings().then((answer) => {
        if (answer.ok) follow(answer.value);
        else if (shown.current === null) setFailure(answer.error);
      });
    },
  });

  const set = <K extends keyof Fields>(key: K, value: Fields[K]) => setFields((old) => ({ ...old, [key]: value }));

  // Called by the host, which waits for the outcome even if the form goes away meanwhile.
  const save = async (): Promise<boolean> => {
    setBusy(true);
    setFailure('');
    setStatus('');
    const dropped = drops_job(view, fields);
    const answer = await saveSettings({
      input: {
        storage: fields.storage,
        networkRoot: fields.networkRoot,
        networkUser: fields.networkUser,
        password: fields.password === '' ? null : fields.password,
        driveLetter: fields.driveLetter,
        hotkey: fields.hotkey,
        openExplorer: fields.openExplorer,
      },
    });
    if (answer.ok) {
      const reply = answer.value;
      apply(reply);
      set('password', '');
      setStatus(dropped ? T.savedDropped(reply.info) : T.saved(reply.info));
      if (dropped) onJobCleared?.();
    } else {
      setFailure(answer.error);
    }
    setBusy(false);
    onSaved?.();
    return answer.ok;
  };

  useImperativeHandle(handle, () => ({ save }));

  // In a host that scrolls (the wizard's step), the share test's line may lie below the visible
  // edge: the user must see that the test runs and what it answered.
  useEffect(() => {
    if (testNews > 0) testLine.current?.scrollIntoView({ block: 'nearest' });
  }, [testNews]);

  const runTest = async (write: boolean) => {
    if (write && !window.confirm(T.writeQuestion)) return;
    setBusy(true);
    setTesting(true);
    setTestNews((n) => n + 1);
    setFailure('');
    setTest(null);
    const answer = await testNetwork({
      root: fields.networkRoot,
      user: fields.networkUser,
      password: fields.password === '' ? null : fields.password,
      write,
    });
    if (answer.ok) setTest(answer.value);
    else setFailure(answer.error);
    setTesting(false);
    setTestNews((n) => n + 1);
    setBusy(false);
  };

  if (!view) {
    return failure ? <ErrorLine text={failure} /> : <p className="muted">{T.reading}</p>;
  }

  const testPassed = test !== null && test.reachable && test.customersFolder && test.writeOk !== false;

  return (
    <section id="storage-settings" className="card settings-card stack" aria-label={T.card}>
      {/* The group is wrapped: WebKit gives a fieldset that is itself an item of a column of
          flex items the height of its legend twice until something in it changes style, and the
          card then shrinks under the pointer as the first click focuses a radio. */}
      <div>
        <fieldset>
          <legend>{T.mode}</legend>
          <div className="stack">
            <label className="check-row">
              <input
                type="radio"
                name="storage"
                checked={fields.storage === 'tolvu'}
                onChange={() => set('storage', 'tolvu')}
              />{' '}
              {T.tolvu}
            </label>
            <label className="check-row">
              <input
                type="radio"
                name="storage"
                checked={fields.storage === 'network'}
                onChange={() => set('storage', 'network')}
              />{' '}
              {T.network}
            </label>
          </div>
        </fieldset>
      </div>
      {fields.storage === 'network' && (
        <div className="stack">
          <label htmlFor="net-root">{T.root}</label>
          <input
            id="net-root"
            value={fields.networkRoot}
            placeholder={T.rootExample}
            onChange={(event) => set('networkRoot', event.target.value)}
          />
          <label htmlFor="net-user">{T.user}</label>
          <input
            id="net-user"
            autoComplete="off"
            value={fields.networkUser}
            onChange={(event) => set('networkUser', event.target.value)}
          />
          <label htmlFor="net-pass">{T.password}</label>
          <input
            id="net-pass"
            type="password"
            autoComplete="new-password"
            value={fields.password}
            placeholder={view.passwordSaved ? T.passwordSaved : ''}
            onChange={(event) => set('password', event.target.value)}
          />
          <p className="hint">{T.passwordHint}</p>
          <div className="row-actions">
            <button
              type="button"
              className="secondary small"
              disabled={busy || fields.networkRoot === ''}
              onClick={() => void runTest(false)}
            >
              {T.test}
            </button>
            <button
              type="button"
              className="secondary small"
              disabled={busy || fields.networkRoot === ''}
              onClick={() => void runTest(true)}
            >
              {T.writeTest}
            </button>
          </div>
          {(testing || test) && (
            <div ref={testLine}>
              {testing && <LoadingLine text={T.testing} />}
              {test && (testPassed ? <p role="status">{test.message}</p> : <ErrorLine text={test.message} />)}
            </div>
          )}
        </div>
      )}
      <div className="stack">
        <label htmlFor="drive-default">{T.drive}</label>
        <input
          id="drive-default"
          className="short"
          maxLength={2}
          value={fields.driveLetter}
          onChange={(event) => set('driveLetter', event.target.value)}
        />
      </div>
      <ErrorLine text={view.driveWarning} />
      <label className="check-row">
        <input type="checkbox" checked={fields.hotkey} onChange={(event) => set('hotkey', event.target.checked)} />{' '}
        {T.hotkey}
      </label>
      <label className="check-row">
        <input
          type="checkbox"
          checked={fields.openExplorer}
          onChange={(event) => set('openExplorer', event.target.checked)}
        />{' '}
        {T.openExplorer}
      </label>
      <ErrorLine text={view.hotkeyProblem} />
      {!hideSave && (
        <div className="row-actions">
          <button type="button" disabled={busy} onClick={() => void save()}>
            {T.save}
          </button>
        </div>
      )}
      {status && <p role="status">{status}</p>}
      <ErrorLine text={failure} />
    </section>
  );
}
