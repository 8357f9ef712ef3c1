// A page for the browser tests only: the shipped modules, built the same way
// and served under the same policy, with a handle the tests can call. It is
// never part of the shipped page.
import { createRoot } from 'react-dom/client';
import { JobPicker, type JobPickerProps } from '../src/components/JobPicker';
import * as format from '../src/lib/format';
import { arrange_orders, find_new_order } from '../src/lib/orders';
import { invoke_confirming } from '../src/lib/prefixes';
import { matches_search } from '../src/lib/text';
import type { OrderRecord } from '../src/shell/commands';
import '../src/styles.css';

const functions = { ...format, matches_search } as unknown as Record<string, (...args: unknown[]) => unknown>;

type PickerInput = Omit<JobPickerProps, 'onPick' | 'onSelect' | 'onCancel'>;

const root = createRoot(document.getElementById('root')!);
const picked: OrderRecord[] = [];

const harness = {
  call(name: string, args: unknown[]): unknown {
    const fn = functions[name];
    if (!fn) throw new Error(`no function ${name}`);
    return fn(...args);
  },
  arrange(orders: OrderRecord[], archive: boolean): string[] {
    return arrange_orders(orders, archive).map((order) => order.id);
  },
  async findNewOrder(tenantId: string): Promise<string | null> {
    return (await find_new_order(tenantId))?.id ?? null;
  },
  async openArchive(tenantId: string, jobId: string): Promise<string> {
    try {
      const opened = await invoke_confirming('archive_open', { tenantId, jobId, confirmFolder: null }, 'Klasör onaylanmadı.');
      return `ok:${opened.folder}`;
    } catch (text) {
      return `failed:${String(text)}`;
    }
  },
  showPicker(props: PickerInput): void {
    root.render(<JobPicker {...props} onPick={(order) => picked.push(order)} />);
  },
  picked,
};

declare global {
  interface Window {
    __harness: typeof harness;
  }
}
window.__harness = harness;
