import { useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { drive_letter_key } from '../lib/drive';
import { failure_text } from '../shell/bridge';
import { invoke, type StorageMode } from '../shell/commands';
import type { NetworkTestResult, StorageSettingsView } from './replies';

export const STORAGE_TEXTS = {
  reading: 'Ayarlar okunuyor…',
  card: 'Depolama ayarları',
  mode: 'Depolama modu',
  tolvu: " Tolvu (iş dosyaları Kelpo Tolvu'da, bu bilgisayarda önbellek)",
  network: ' Ağ klasörü (iş dosyaları ağ paylaşımında)',
  root: 'Ağ kök yolu',
  rootExample: '\\\\192.168.1.20\\isler',
  user: 'Kullanıcı adı',
  password: 'Şifre',
  passwordSaved: 'Kayıtlı – değiştirmek için yazın',
  passwordHint: "Şifre yalnız Windows Kimlik Bilgileri Yöneticisi'nde saklanır.",
  test: 'Bağlantıyı test et',
  writeTest: 'Yazma testi',
  writeQuestion: 'Yazma testi için ağ kök klasörüne geçici bir dosya yazılıp hemen silinecek.\n\nDevam edilsin mi?',
  drive: 'Sürücü harfi',
  hotkey: ' Ctrl+Alt+Y ile Aktif İş Kontrolü panelini aç',
  openExplorer: " İş seçilince sürücüyü Gezgin'de aç",
  save: 'Ayarları kaydet',
  saved: 'Kaydedildi.',
  savedDropped: 'Kaydedildi. Aktif iş bırakıldı; işi yeniden seçin.',
} as const;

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

/** Where job folders live, and the settings that belong to this computer. */
export function StorageSettingsForm({ onJobCleared, onSaved, hideSave, handle }: StorageSettingsFormProps) {
  const [view, setView] = useState<StorageSettingsView | null>(null);
  const [fields, setFields] = useState<Fields>(INITIAL);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [failure, setFailure] = useState('');
  const [test, setTest] = useState<NetworkTestResult | null>(null);
  const shown = useRef(true);

  const apply = (next: StorageSettingsView) => {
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

  useEffect(() => {
    shown.current = true;
    invoke('get_storage_settings').then(
      (reply) => shown.current && apply(reply as StorageSettingsView),
      (reason) => shown.current && setFailure(failure_text(reason)),
    );
    return () => {
      shown.current = false;
    };
  }, []);

  const set = <K extends keyof Fields>(key: K, value: Fields[K]) => setFields((old) => ({ ...old, [key]: value }));

  const save = async (): Promise<boolean> => {
    setBusy(true);
    setFailure('');
    setStatus('');
    const dropped = drops_job(view, fields);
    try {
      const reply = (await invoke('save_storage_settings', {
        input: {
          storage: fields.storage,
          networkRoot: fields.networkRoot,
          networkUser: fields.networkUser,
          password: fields.password === '' ? null : fields.password,
          driveLetter: fields.driveLetter,
          hotkey: fields.hotkey,
          openExplorer: fields.openExplorer,
        },
      })) as StorageSettingsView;
      apply(reply);
      set('password', '');
      const base = dropped ? STORAGE_TEXTS.savedDropped : STORAGE_TEXTS.saved;
      setStatus(reply.info ? `${base} ${reply.info}` : base);
      if (dropped) onJobCleared?.();
      return true;
    } catch (reason) {
      setFailure(failure_text(reason));
      return false;
    } finally {
      setBusy(false);
      onSaved?.();
    }
  };

  useImperativeHandle(handle, () => ({ save }));

  const runTest = async (write: boolean) => {
    if (write && !window.confirm(STORAGE_TEXTS.writeQuestion)) return;
    setBusy(true);
    setFailure('');
    setTest(null);
    try {
      const reply = (await invoke('test_network', {
        root: fields.networkRoot,
        user: fields.networkUser,
        password: fields.password === '' ? null : fields.password,
        write,
      })) as NetworkTestResult;
      if (shown.current) setTest(reply);
    } catch (reason) {
      if (shown.current) setFailure(failure_text(reason));
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  if (!view) {
    return failure ? (
      <p className="alert" role="alert">
        {failure}
      </p>
    ) : (
      <p className="muted">{STORAGE_TEXTS.reading}</p>
    );
  }

  const testPassed = test !== null && test.reachable && test.customersFolder && test.writeOk !== false;

  return (
    <section id="storage-settings" className="card settings-card stack" aria-label={STORAGE_TEXTS.card}>
      <fieldset className="stack">
        <legend>{STORAGE_TEXTS.mode}</legend>
        <label className="check-row">
          <input type="radio" name="storage" checked={fields.storage === 'tolvu'} onChange={() => set('storage', 'tolvu')} />
          {STORAGE_TEXTS.tolvu}
        </label>
        <label className="check-row">
          <input type="radio" name="storage" checked={fields.storage === 'network'} onChange={() => set('storage', 'network')} />
          {STORAGE_TEXTS.network}
        </label>
      </fieldset>
      {fields.storage === 'network' && (
        <div className="stack">
          <label htmlFor="net-root">{STORAGE_TEXTS.root}</label>
          <input
            id="net-root"
            value={fields.networkRoot}
            placeholder={STORAGE_TEXTS.rootExample}
            onChange={(event) => set('networkRoot', event.target.value)}
          />
          <label htmlFor="net-user">{STORAGE_TEXTS.user}</label>
          <input
            id="net-user"
            autoComplete="off"
            value={fields.networkUser}
            onChange={(event) => set('networkUser', event.target.value)}
          />
          <label htmlFor="net-pass">{STORAGE_TEXTS.password}</label>
          <input
            id="net-pass"
            type="password"
            autoComplete="new-password"
            value={fields.password}
            placeholder={view.passwordSaved ? STORAGE_TEXTS.passwordSaved : ''}
            onChange={(event) => set('password', event.target.value)}
          />
          <p className="hint">{STORAGE_TEXTS.passwordHint}</p>
          <div className="row-actions">
            <button type="button" className="secondary small" disabled={busy || fields.networkRoot === ''} onClick={() => void runTest(false)}>
              {STORAGE_TEXTS.test}
            </button>
            <button type="button" className="secondary small" disabled={busy || fields.networkRoot === ''} onClick={() => void runTest(true)}>
              {STORAGE_TEXTS.writeTest}
            </button>
          </div>
          {test &&
            (testPassed ? (
              <p role="status">{test.message}</p>
            ) : (
              <p className="alert" role="alert">
                {test.message}
              </p>
            ))}
        </div>
      )}
      <div className="stack">
        <label htmlFor="drive-default">{STORAGE_TEXTS.drive}</label>
        <input
          id="drive-default"
          className="short"
          maxLength={2}
          value={fields.driveLetter}
          onChange={(event) => set('driveLetter', event.target.value)}
        />
      </div>
      {view.driveWarning && (
        <p className="alert" role="alert">
          {view.driveWarning}
        </p>
      )}
      <label className="check-row">
        <input type="checkbox" checked={fields.hotkey} onChange={(event) => set('hotkey', event.target.checked)} />
        {STORAGE_TEXTS.hotkey}
      </label>
      <label className="check-row">
        <input type="checkbox" checked={fields.openExplorer} onChange={(event) => set('openExplorer', event.target.checked)} />
        {STORAGE_TEXTS.openExplorer}
      </label>
      {view.hotkeyProblem && (
        <p className="alert" role="alert">
          {view.hotkeyProblem}
        </p>
      )}
      {!hideSave && (
        <div className="row-actions">
          <button type="button" disabled={busy} onClick={() => void save()}>
            {STORAGE_TEXTS.save}
          </button>
        </div>
      )}
      {status && <p role="status">{status}</p>}
      {failure && (
        <p className="alert" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}
