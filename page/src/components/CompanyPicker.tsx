import { useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { LoadingLine } from './LoadingLine';
import { ErrorLine } from './ErrorLine';
import { useCommand } from '../lib/command';
import type { Company } from '../shell/commands';
import { T } from './CompanyPicker.texts';

export interface CompanyPickerHandle {
  /** Selects the chosen company; true when a company is selected afterwards. */
  commit(): Promise<boolean>;
  hasCandidate(): boolean;
}

export interface CompanyPickerProps {
  selected: Company | null;
  onSelect?: (company: Company) => void;
  /** Called after every commit that asked for a selection, whatever came of it. */
  onSettled?: () => void;
  compact?: boolean;
  hideButton?: boolean;
  handle?: Ref<CompanyPickerHandle>;
  onCandidate?: (exists: boolean) => void;
}

/** Chooses the company the user works for. */
export function CompanyPicker({
  selected,
  onSelect,
  onSettled,
  compact,
  hideButton,
  handle,
  onCandidate,
}: CompanyPickerProps) {
  const [list, setList] = useState<Company[]>([]);
  const [choice, setChoice] = useState('');
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState('');
  const [reloads, setReloads] = useState(0);
  // Only the newest load's answer counts, and none once the picker is gone.
  const listCompanies = useCommand('list_companies');
  const selectCompany = useCommand('select_company', 'always');

  useEffect(() => {
    setLoading(true);
    setFailure('');
    setList([]);
    setChoice('');
    void listCompanies().then((answer) => {
      if (answer.ok) setList(answer.value);
      else setFailure(answer.error);
      setLoading(false);
    });
  }, [reloads, listCompanies]);

  const candidate = choice !== '' && choice !== selected?.tenantId;

  const latestOnCandidate = useRef(onCandidate);
  latestOnCandidate.current = onCandidate;
  useEffect(() => {
    latestOnCandidate.current?.(candidate);
  }, [candidate]);

  // Called by the host, which waits for the outcome even if the picker goes
  // away meanwhile: the selection is made whether or not the picker is shown.
  const commit = async (): Promise<boolean> => {
    if (!candidate) return selected !== null;
    // The list's loading mark is left alone: a commit during a reload must not
    // claim that the account has no company before the list arrived.
    const answer = await selectCompany({ tenantId: choice });
    if (answer.ok) {
      onSelect?.(answer.value);
      setChoice('');
    } else {
      setFailure(answer.error);
    }
    onSettled?.();
    return answer.ok;
  };

  useImperativeHandle(handle, () => ({ commit, hasCandidate: () => candidate }));

  return (
    <section className="company-picker stack" aria-label={T.region}>
      {!compact && selected && <p>{T.selected(<b>{selected.tenantName}</b>)}</p>}
      {loading ? (
        <LoadingLine text={T.loading} />
      ) : list.length > 0 ? (
        <div className="stack">
          <label htmlFor="company">{T.label}</label>
          <select
            id="company"
            value={choice || selected?.tenantId || ''}
            onChange={(event) => setChoice(event.target.value)}
          >
            <option value="">{T.placeholder}</option>
            {list.map((company) => (
              <option key={company.tenantId} value={company.tenantId}>
                {company.tenantName}
              </option>
            ))}
          </select>
          {!hideButton && (
            <div className="row-actions">
              <button type="button" disabled={!candidate} onClick={() => void commit()}>
                {T.choose}
              </button>
            </div>
          )}
        </div>
      ) : (
        !failure && <div className="empty">{T.empty}</div>
      )}
      <div className="row-actions">
        <button type="button" className="secondary" disabled={loading} onClick={() => setReloads((n) => n + 1)}>
          {T.reload}
        </button>
      </div>
      <ErrorLine text={failure} />
    </section>
  );
}
