// Replies of the native side as the program writes them, every member present,
// for tests to start from and change what they look at. Typed by the page's
// command table: a builder that leaves out a member the program sends does not
// compile.
import type { OrderInfo, OrderLinks, StorageSettingsView, SyncStatus } from '../shell/commands';

/** A job's sync with nothing to do: up to date, watching, nothing counted. */
export function sync_status(fields: Partial<SyncStatus> = {}): SyncStatus {
  return {
    phase: 'idle',
    scanning: false,
    watching: true,
    drained: true,
    requestedScan: 1,
    completedScan: 1,
    downloadTotal: 0,
    downloadDone: 0,
    currentFile: null,
    currentBytes: 0,
    transferredBytes: 0,
    uploading: null,
    pending: [],
    conflicts: [],
    errors: [],
    localDeleted: [],
    remoteDeleted: [],
    localCount: 0,
    remoteCount: 0,
    matched: 0,
    lastSync: null,
    problem: null,
    ...fields,
  };
}

/** An order's links, none given unless named. */
export function order_links(fields: Partial<OrderLinks> = {}): OrderLinks {
  return { orderDetail: null, statusChange: null, newOrder: null, collection: null, archive: null, ...fields };
}

/** The order data of a job, from the order summary, with every link. */
export function order_info(fields: Partial<OrderInfo> = {}): OrderInfo {
  return {
    id: 'o-1042',
    orderNumber: '1042',
    customerName: 'Yılmaz Ltd',
    customerCode: 'C-77',
    orderYear: 2026,
    itemSummary: '500 adet broşür',
    status: 'Processing',
    plannedDeliveryDate: '2099-11-05',
    responsible: 'Ayşe Kaya',
    customerBalance: 1234.5,
    currency: 'TRY',
    financeHidden: false,
    cancelled: false,
    links: order_links({
      newOrder: 'https://app.example/orders/new',
      orderDetail: 'https://app.example/orders/1042',
      statusChange: 'https://app.example/orders/1042/status',
      collection: 'https://app.example/collect/1042',
      archive: 'https://app.example/archive/1042',
    }),
    previousCustomerCodes: [],
    previousOrderNumbers: [],
    source: 'summary',
    ...fields,
  };
}

/** The settings form's view: Tolvu mode, drive Y, both switches on. */
export function storage_view(fields: Partial<StorageSettingsView> = {}): StorageSettingsView {
  return {
    storage: 'tolvu',
    networkRoot: '',
    networkUser: '',
    passwordSaved: false,
    driveLetter: 'Y',
    driveWarning: null,
    hotkey: true,
    openExplorer: true,
    hotkeyProblem: null,
    info: null,
    ...fields,
  };
}
