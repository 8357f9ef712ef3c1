// The panel's native side as its tests script it: typed replies of the
// commands the panel calls, every call recorded and any command's answers held
// back on request (src/test/native.ts).
import type {
  ActiveSyncView,
  BackgroundJobView,
  OrderRecord,
  PanelJob,
  PanelState,
  SyncStatus,
} from '../../src/shell/commands';
import { ScriptedNative, type Replies } from '../../src/test/native';
import { order_info, sync_status } from '../../src/test/replies';

export { fail } from '../../src/test/native';
export { order_info, order_links } from '../../src/test/replies';

export const TENANT = '6f1c2a4e-0000-4000-8000-00000000aaaa';
export const JOB = '0b7e9d52-1111-4111-8111-000000000001';
export const OTHER_JOB = '0b7e9d52-1111-4111-8111-000000000002';

/** The active job as the panel state carries it. */
export function panel_job(fields: Partial<PanelJob> = {}): PanelJob {
  return {
    tenantId: TENANT,
    jobId: JOB,
    orderNumber: '1042',
    customerName: 'Yılmaz Ltd',
    mode: 'tolvu',
    folder: '/cache/1042',
    notice: null,
    info: order_info(),
    ...fields,
  };
}

export function panel_state(fields: Partial<PanelState> = {}): PanelState {
  return {
    companyName: 'Ada Baskı A.Ş.',
    storageMode: 'tolvu',
    networkRoot: '',
    job: panel_job(),
    info: order_info(),
    drive: { letter: 'Y', matches: true, problem: null },
    problem: null,
    tenantId: TENANT,
    unavailable: null,
    offline: false,
    openPicker: false,
    ...fields,
  };
}

export function sync_view(status: Partial<SyncStatus> = {}, fields: Partial<ActiveSyncView> = {}): ActiveSyncView {
  return {
    tenantId: TENANT,
    jobId: JOB,
    folder: '/cache/1042',
    notice: null,
    mode: 'tolvu',
    drive: 'Y',
    status: sync_status(status),
    paused: false,
    ...fields,
  };
}

export function background_job(
  jobId: string,
  orderNumber: string,
  status: Partial<SyncStatus> = {},
  fields: Partial<BackgroundJobView> = {},
): BackgroundJobView {
  return { tenantId: TENANT, jobId, orderNumber, paused: false, status: sync_status(status), ...fields };
}

export function order(
  id: string,
  orderNumber: string,
  customerName: string,
  fields: Partial<OrderRecord> = {},
): OrderRecord {
  return {
    id,
    customerId: `c-${id}`,
    orderNumber,
    customerName,
    status: 'Processing',
    plannedDeliveryDate: null,
    createdAtUtc: null,
    createdByCurrentUser: false,
    isNew: false,
    ...fields,
  };
}

/**
 * The panel's native side: a job in Tolvu mode, up to date, no job in the
 * background, no orders; `replies` replaces any of these and adds others. A
 * command without an answer fails with a text that names it, so an unexpected
 * call shows up in the page.
 */
export function panel_native(replies: Replies = {}): ScriptedNative {
  return new ScriptedNative('panel', {
    panel_state: panel_state(),
    read_records: (args) => ({
      tenantId: args.tenantId,
      customers: [],
      orders: [],
      customersHasMore: false,
      ordersHasMore: false,
    }),
    sync_status: sync_view(),
    background_sync_status: [],
    panel_hide: null,
    open_settings: null,
    open_jobs: null,
    ...replies,
  });
}
