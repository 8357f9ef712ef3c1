// A page for the browser tests only: the shipped modules, built the same way
// and served under the same policy, with a handle the tests can call. It is
// never part of the shipped page.
import { createRoot } from 'react-dom/client';
import { JobPicker, type JobPickerProps } from '../src/components/JobPicker';
import { ManagementShell, type ManagementShellProps } from '../src/management/ManagementShell';
import * as format from '../src/lib/format';
import { arrange_orders } from '../src/lib/orders';
import { invoke_confirming } from '../src/lib/prefixes';
import { matches_search } from '../src/lib/text';
import type { OrderRecord } from '../src/shell/commands';
import '../src/styles.css';

const functions = { ...format, matches_search } as unknown as Record<string, (...args: unknown[]) => unknown>;

type PickerInput = Omit<JobPickerProps, 'onPick' | 'onSelect' | 'onCancel'>;
type ShellInput = Omit<ManagementShellProps, 'onActivate' | 'onCompany' | 'onSettled' | 'onSignIn' | 'onSignOut'>;

const root = createRoot(document.getElementById('root')!);
const picked: OrderRecord[] = [];
/** What the management shell asked of its host, in order. */
const asked: [string, unknown][] = [];
let shellBuild = 0;

const harness = {
  call(name: string, args: unknown[]): unknown {
    const fn = functions[name];
    if (!fn) throw new Error(`no function ${name}`);
    return fn(...args);
  },
  arrange(orders: OrderRecord[], archive: boolean): string[] {
    return arrange_orders(orders, archive).map((order) => order.id);
  },
  async openArchive(tenantId: string, jobId: string): Promise<string> {
    try {
      const opened = await invoke_confirming(
        'archive_open',
        { tenantId, jobId, confirmFolder: null },
        'Klasör onaylanmadı.',
      );
      return `ok:${opened.folder}`;
    } catch (text) {
      return `failed:${String(text)}`;
    }
  },
  showPicker(props: PickerInput): void {
    root.render(<JobPicker {...props} onPick={(order) => picked.push(order)} />);
  },
  picked,
  /** Shows the management shell; `rebuild` makes a new one instead of updating the shown one. */
  showShell(props: ShellInput, rebuild = false): void {
    if (rebuild) shellBuild++;
    root.render(
      <ManagementShell
        key={shellBuild}
        {...props}
        onActivate={(job) => asked.push(['activate', job])}
        onCompany={(company) => asked.push(['company', company])}
        onSettled={() => asked.push(['settled', null])}
        onSignIn={(different) => asked.push(['signIn', different])}
        onSignOut={(deleteFiles) => asked.push(['signOut', deleteFiles])}
      />,
    );
  },
  asked,
};

declare global {
  interface Window {
    __harness: typeof harness;
  }
}
window.__harness = harness;
