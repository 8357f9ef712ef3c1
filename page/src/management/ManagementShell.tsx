import { useCallback, useEffect, useRef, useState } from 'react';
import { useCommand } from '../lib/command';
import { Ring } from '../components/Spinner';
import { PageTitle } from '../components/PageTitle';
import { useEvents } from '../lib/events';
import type { ChosenJob, Company, SectionId, ShellSection } from '../shell/commands';
import { AboutScreen } from './AboutScreen';
import { AccountScreen } from './AccountScreen';
import { CustomersScreen } from './CustomersScreen';
import { JobsScreen } from './JobsScreen';
import { useRecordPages, type RecordPages } from '../lib/records';
import { useMoreBelow } from '../lib/scroll';
import { SettingsScreen } from './SettingsScreen';
import { SyncScreen } from './SyncScreen';
import { SECTION_ICONS, T } from './ManagementShell.texts';

/** What the main window hands the management shell once set-up is ready. */
export interface ManagementShellProps {
  email: string;
  company: Company;
  /** The active job, or null. */
  job: ChosenJob | null;
  /** Label of the job being activated, or null. */
  activating: string | null;
  busy: boolean;
  /** The section to open with; null opens "jobs". */
  startSection: SectionId | null;
  onActivate: (job: ChosenJob) => void;
  onCompany: (company: Company) => void;
  /** Reads the set-up state again. */
  onSettled: () => void;
  onSignIn: (differentAccount: boolean) => void;
  onSignOut: (deleteFiles: boolean) => void;
}

export function ManagementShell(props: ManagementShellProps) {
  const { email, company, job, activating, startSection } = props;
  const readSections = useCommand('shell_sections');
  const [sections, setSections] = useState<ShellSection[]>([]);
  const [current, setCurrent] = useState<SectionId>(startSection ?? 'jobs');
  const loader = useRecordPages(company.tenantId);

  // A failed list counts as an empty one. An answer overtaken by a newer
  // reload never settles, so only the latest one is applied.
  const loadSections = useCallback(async () => {
    const answer = await readSections();
    const list: ShellSection[] = answer.ok ? answer.value : [];
    setSections(list);
    setCurrent((section) => (list.length === 0 || list.some((s) => s.id === section) ? section : 'jobs'));
  }, [readSections]);

  useEffect(() => {
    void loadSections();
  }, [loadSections]);

  // The content area scrolls on its own: a section chosen anew is shown from its top.
  const content = useRef<HTMLElement>(null);
  useMoreBelow(content);
  useEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [current]);

  useEvents({
    'open-section': (section) => setCurrent(section),
    // The storage mode may have changed (a switch from the panel keeps the job and this shell):
    // the sections offered follow it.
    'job-cleared': () => void loadSections(),
  });

  const changed = () => {
    void loadSections().then(() => props.onSettled());
  };

  return (
    <div className="shell">
      <aside className="side">
        <div className="brand">
          <img src="/logo.png" width={36} height={36} alt="" />
          <div>
            <strong>{T.brand}</strong>
            <div className="company-name" title={company.tenantName}>
              {company.tenantName}
            </div>
          </div>
        </div>
        <nav aria-label={T.sections}>
          {sections.map((section) => {
            const on = section.id === current;
            return (
              <button
                key={section.id}
                type="button"
                className={on ? 'nav on' : 'nav'}
                aria-current={on ? 'page' : undefined}
                onClick={() => setCurrent(section.id)}
              >
                <span className="nav-icon" aria-hidden="true">
                  {SECTION_ICONS[section.id] ?? ''}
                </span>{' '}
                {section.label}
                {section.id === 'jobs' && job !== null && <span className="dot" title={T.activeJobDot} />}
              </button>
            );
          })}
        </nav>
        <div className="signed-in">
          <small>{T.signedIn}</small>
          <div className="signed-in-email" title={email}>
            {email}
          </div>
        </div>
      </aside>
      <main className="content" ref={content}>
        {activating !== null && (
          <div className="banner" role="status">
            <Ring /> {T.activating(activating)}
          </div>
        )}
        <Section id={current} {...props} loader={loader} onChanged={changed} />
      </main>
    </div>
  );
}

function Section({
  id,
  loader,
  onChanged,
  ...props
}: ManagementShellProps & { id: SectionId; loader: RecordPages; onChanged: () => void }) {
  switch (id) {
    case 'jobs':
      return (
        <JobsScreen
          loader={loader}
          activeJob={props.job}
          busy={props.activating !== null}
          onActivate={props.onActivate}
        />
      );
    case 'customers':
      return (
        <CustomersScreen
          loader={loader}
          activeJob={props.job}
          busy={props.activating !== null}
          onActivate={props.onActivate}
        />
      );
    case 'sync':
      return (
        <>
          <PageTitle title={T.syncTitle} hint={T.syncHint} />
          <SyncScreen job={props.job} />
        </>
      );
    case 'settings':
      return <SettingsScreen onChanged={onChanged} />;
    case 'account':
      return (
        <AccountScreen
          email={props.email}
          company={props.company}
          busy={props.busy}
          onCompany={props.onCompany}
          onSettled={props.onSettled}
          onSignIn={props.onSignIn}
          onSignOut={props.onSignOut}
        />
      );
    case 'about':
      return <AboutScreen />;
  }
}
