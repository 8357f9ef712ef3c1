import { useEffect, useRef, useState } from 'react';
import { ErrorLine } from '../components/ErrorLine';
import { JobPicker } from '../components/JobPicker';
import { LoadingLine } from '../components/LoadingLine';
import { useMoreBelow } from '../lib/scroll';
import type { ChosenJob, Company, SetupStage, SetupStateView } from '../shell/commands';
import { CompanyPicker, type CompanyPickerHandle } from '../components/CompanyPicker';
import { StorageSettingsForm, type StorageSettingsHandle } from '../components/StorageSettingsForm';
import { T } from './SetupWizard.texts';

/** A step of the wizard: every set-up stage but the last. */
export type Step = Exclude<SetupStage, 'ready'>;

const ORDER: Step[] = ['login', 'company', 'storage', 'job'];
const before = (a: Step, b: Step) => ORDER.indexOf(a) < ORDER.indexOf(b);

/** The step row: done steps ticked, the storage step with its own mark. */
export function SetupSteps({ steps, current }: { steps: Step[]; current: Step }) {
  const at = steps.indexOf(current);
  let number = 0;
  // The explicit role: WebKit takes a list without bullets (as the step row is styled) for no
  // list at all, and the window's page runs in WebKit.
  return (
    <ol className="steps" role="list" aria-label={T.steps}>
      {steps.map((step, index) => {
        if (step !== 'storage') number += 1;
        const done = index < at;
        const mark = done ? '✓' : step === 'storage' ? '⚙' : String(number);
        return (
          <li
            key={step}
            className={done ? 'done' : index === at ? 'current' : undefined}
            aria-current={index === at ? 'step' : undefined}
          >
            <span className="step-mark">{mark}</span> {T.labels[step]}
          </li>
        );
      })}
    </ol>
  );
}

export interface SetupWizardProps {
  stage: SetupStage;
  email: string | null;
  code: string | null;
  busy: boolean;
  checking: boolean;
  notice: string;
  company: Company | null;
  setup: SetupStateView | null;
  activating: string | null;
  onSignIn: (differentAccount: boolean) => void;
  onCancelSignIn: () => void;
  onCompany: (company: Company) => void;
  onSettled: () => void;
  onActivate: (job: ChosenJob) => Promise<void>;
  onResume: (job: ChosenJob) => void;
}

/** The first-run set-up: sign-in, company, storage (when needed) and the active job. */
export function SetupWizard(props: SetupWizardProps) {
  const { stage, email, code, busy, checking, company, setup, activating } = props;
  const target: Step = stage === 'ready' ? 'job' : email === null ? 'login' : stage;

  // The storage step stays in the row once it was needed since the wizard was shown: at the
  // storage stage, or when the job's share could not be reached with the settings saved (the
  // user mends them there: a new password, another root).
  const shareProblem = setup?.shareProblem ?? null;
  const needsStorage = target === 'storage' || (shareProblem !== null && email !== null);
  const [storageSeen, setStorageSeen] = useState(needsStorage);
  const [current, setCurrent] = useState<Step>(target);
  useEffect(() => {
    setCurrent(target);
  }, [target]);
  useEffect(() => {
    if (needsStorage) setStorageSeen(true);
  }, [needsStorage]);
  const steps: Step[] = storageSeen || needsStorage ? ORDER : ORDER.filter((s) => s !== 'storage');

  const [running, setRunning] = useState(false);
  const [candidate, setCandidate] = useState(false);
  const [chosen, setChosen] = useState<ChosenJob | null>(null);
  const picker = useRef<CompanyPickerHandle>(null);
  const form = useRef<StorageSettingsHandle>(null);
  const body = useRef<HTMLDivElement>(null);
  useMoreBelow(body);

  const tenantId = company?.tenantId ?? null;
  useEffect(() => setChosen(null), [tenantId]);

  const index = steps.indexOf(current);
  const moveOn = () => setCurrent((step) => steps[steps.indexOf(step) + 1] ?? step);

  const run = async (action: () => Promise<void>) => {
    setRunning(true);
    try {
      await action();
    } finally {
      setRunning(false);
    }
  };

  const forward = {
    login: {
      label: T.next,
      enabled: email !== null && before('login', target),
      act: async () => moveOn(),
    },
    company: {
      label: T.next,
      enabled: company !== null || candidate,
      act: async () => {
        const ok = (await picker.current?.commit()) ?? false;
        if (ok && before('company', target)) moveOn();
      },
    },
    storage: {
      label: T.saveNext,
      enabled: true,
      act: async () => {
        const ok = (await form.current?.save()) ?? false;
        if (ok && before('storage', target)) moveOn();
      },
    },
    job: {
      label: T.activate,
      enabled: chosen !== null && activating === null,
      act: async () => {
        if (chosen) await props.onActivate(chosen);
      },
    },
  }[current];

  const footer = !(current === 'login' && email === null);

  return (
    <div className="wizard-screen">
      <main className="wizard-card">
        <div className="wizard-brand">
          <img src="/logo.png" alt="" width={40} height={40} />
          <b>{T.product}</b>
          <span className="muted">{T.setup}</span>
        </div>
        <SetupSteps steps={steps} current={current} />
        <div className="wizard-body stack" ref={body}>
          {checking ? <LoadingLine text={props.notice || T.checking} /> : stepBody(current)}
        </div>
        {footer && !checking && (
          <div className="wizard-footer row-actions">
            <button
              type="button"
              className="secondary"
              disabled={index <= 0 || running || code !== null}
              onClick={() => setCurrent(steps[index - 1]!)}
            >
              {T.back}
            </button>
            <button type="button" disabled={running || !forward.enabled} onClick={() => void run(forward.act)}>
              {running ? T.running : forward.label}
            </button>
          </div>
        )}
      </main>
    </div>
  );

  // Called, not mounted: the step's forms keep their state across renders.
  function stepBody(step: Step) {
    switch (step) {
      case 'login':
        if (code !== null) {
          return (
            <>
              <h1>{T.confirmTitle}</h1>
              <p>{T.confirmLine}</p>
              <output className="code" aria-label={T.code}>
                {code}
              </output>
              <LoadingLine text={T.awaiting} />
              <div className="row-actions">
                <button type="button" className="secondary" disabled={busy} onClick={props.onCancelSignIn}>
                  {T.cancel}
                </button>
              </div>
            </>
          );
        }
        if (email === null) {
          return (
            <>
              <h1>{T.signInTitle}</h1>
              <p className="muted">{T.signInLine}</p>
              <div className="row-actions">
                <button type="button" id="login-button" disabled={busy} onClick={() => props.onSignIn(false)}>
                  {busy ? T.signInBusy : T.signIn}
                </button>
                <button type="button" className="secondary" disabled={busy} onClick={() => props.onSignIn(true)}>
                  {T.otherAccount}
                </button>
              </div>
            </>
          );
        }
        return (
          <>
            <h1>{T.signedInTitle}</h1>
            <p className="big">{email}</p>
            <p className="muted">{T.signedInLine}</p>
            <div className="row-actions">
              <button type="button" className="secondary" disabled={busy} onClick={() => props.onSignIn(true)}>
                {T.otherAccount}
              </button>
            </div>
          </>
        );
      case 'company':
        return (
          <>
            <h1>{T.companyTitle}</h1>
            <p className="muted">{T.companyLine}</p>
            <CompanyPicker
              compact
              hideButton
              selected={company}
              handle={picker}
              onSelect={props.onCompany}
              onSettled={props.onSettled}
              onCandidate={setCandidate}
            />
          </>
        );
      case 'storage':
        return (
          <>
            <h1>{T.storageTitle}</h1>
            <p className="muted">{T.storageLine}</p>
            <StorageSettingsForm hideSave handle={form} onSaved={props.onSettled} />
          </>
        );
      case 'job':
        if (!company) return null;
        if (activating !== null) {
          return (
            <>
              <h1>{T.jobTitle}</h1>
              <LoadingLine text={T.opening(activating)} />
            </>
          );
        }
        return (
          <>
            <h1>{T.jobTitle}</h1>
            {setup?.unavailable && <ErrorLine text={T.unavailable(setup.unavailable)} />}
            {/* Why the last opening of a job failed on the share, as it was answered. */}
            <ErrorLine text={shareProblem} />
            <p className="muted">{T.jobLine}</p>
            {setup?.remembered && !setup.unavailable && (
              <div className="row-actions">
                <button type="button" className="secondary" onClick={() => props.onResume(setup.remembered!)}>
                  {T.resume(setup.remembered.orderNumber)}
                </button>
              </div>
            )}
            <JobPicker
              tenantId={company.tenantId}
              title={T.jobs}
              selectedId={chosen?.id ?? null}
              onSelect={(order) =>
                setChosen({ id: order.id, orderNumber: order.orderNumber, customerName: order.customerName })
              }
            />
          </>
        );
    }
  }
}
