import type { ChosenJob, Company } from '../shell/commands';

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
  startSection: string | null;
  onActivate: (job: ChosenJob) => void;
  onCompany: (company: Company) => void;
  /** Reads the set-up state again. */
  onSettled: () => void;
  onSignIn: (differentAccount: boolean) => void;
  onSignOut: (deleteFiles: boolean) => void;
}

/** The management screens: not built yet; the place they take once set-up is ready. */
export function ManagementShell({ company }: ManagementShellProps) {
  return (
    <div className="shell">
      <nav className="side" aria-label="Bölümler">
        <b>Kelpo</b>
        <span className="muted">{company.tenantName}</span>
      </nav>
      <main className="content" />
    </div>
  );
}
