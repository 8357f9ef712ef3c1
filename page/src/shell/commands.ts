// The application's commands as the page calls them: names, argument objects
// (camelCase keys) and replies, and the events the native side sends with
// their payloads. Every member the native side writes is typed here; a test
// compares both with the native command table.

import { invoke_raw } from './bridge';

export interface Company {
  tenantId: string;
  tenantName: string;
}

/** The order statuses the page has labels for; the service may send another, shown as it comes. */
export type OrderStatus = 'Draft' | 'Confirmed' | 'Processing' | 'Completed' | 'Cancelled';

export interface OrderRecord {
  id: string;
  customerId: string;
  orderNumber: string;
  customerName: string;
  /** The service's word, passed on as it comes: one of `OrderStatus` or another. */
  status: string;
  /** YYYY-MM-DD or null. */
  plannedDeliveryDate: string | null;
  /** RFC 3339 or null. */
  createdAtUtc: string | null;
  createdByCurrentUser: boolean;
  isNew: boolean;
}

export interface CustomerRecord {
  id: string;
  accountCode: string;
  displayName: string;
}

export interface Records {
  tenantId: string;
  customers: CustomerRecord[];
  orders: OrderRecord[];
  customersHasMore: boolean;
  ordersHasMore: boolean;
}

/** A chosen job as it travels between components and to `activate_job`. */
export interface ChosenJob {
  id: string;
  orderNumber: string;
  customerName: string;
}

/** A job remembered for the next start (the same three members). */
export type ResumeJob = ChosenJob;

/** Where the active job's drive letter points. */
export interface DriveStatus {
  /** One letter, no colon; null while nothing is mapped. */
  letter: string | null;
  matches: boolean;
  problem: string | null;
}

export interface ArchiveOpened {
  folder: string;
  downloaded: number;
  note: string | null;
}

export interface AuthStatus {
  selectedCompany: Company | null;
  authenticated: boolean;
  pending: boolean;
  resuming: boolean;
  email: string | null;
  notice: string | null;
  /** Handed out by one signed-in reply only; the page does not read it. */
  resumeJob: ResumeJob | null;
  resumeDrive: string | null;
}

export type StorageMode = 'tolvu' | 'network';

/** The id of a section of the management window. */
export type SectionId = 'jobs' | 'customers' | 'sync' | 'settings' | 'account' | 'about';

/** A section of the management window. */
export interface ShellSection {
  id: SectionId;
  label: string;
}

/** A release the page may offer; also the payload of "update-available". */
export interface UpdateInfo {
  version: string;
  notes: string | null;
}

export type SetupStage = 'login' | 'company' | 'storage' | 'job' | 'ready';

export interface SetupStateView {
  stage: SetupStage;
  company: Company | null;
  job: ChosenJob | null;
  unavailable: string | null;
  /** The resume record's job, while no job is active and a company is selected. */
  remembered: ResumeJob | null;
  /** Why the last activation could not reach the network share, until one succeeds or the settings change. */
  shareProblem: string | null;
}

/** The order data shown for the active job; every member is always present. */
export interface OrderInfo {
  id: string;
  orderNumber: string;
  customerName: string;
  customerCode: string | null;
  orderYear: number | null;
  itemSummary: string | null;
  status: string | null;
  plannedDeliveryDate: string | null;
  responsible: string | null;
  customerBalance: number | null;
  currency: string | null;
  financeHidden: boolean;
  cancelled: boolean;
  links: OrderLinks;
  previousCustomerCodes: string[];
  previousOrderNumbers: string[];
  /** "records" when the order list stood in for the summary. */
  source: 'summary' | 'records';
}

export interface OrderLinks {
  orderDetail: string | null;
  statusChange: string | null;
  newOrder: string | null;
  collection: string | null;
  archive: string | null;
}

/** The active job as the panel sees it. */
export interface PanelJob {
  tenantId: string;
  jobId: string;
  orderNumber: string;
  customerName: string;
  mode: StorageMode;
  folder: string;
  notice: string | null;
  info: OrderInfo;
}

export interface PanelState {
  companyName: string | null;
  storageMode: StorageMode;
  networkRoot: string;
  job: PanelJob | null;
  info: OrderInfo | null;
  drive: DriveStatus;
  /** Always null. */
  problem: null;
  tenantId: string | null;
  unavailable: string | null;
  offline: boolean;
  openPicker: boolean;
}

export interface Activation {
  drive: DriveStatus;
  /** What was opened in the file manager, or null. */
  opened: string | null;
}

export interface MountResult {
  mounted: boolean;
  letter: string | null;
  suggestion: string | null;
  message: string;
}

/** The engine's phase; empty before the job's first phase is set. */
export type SyncPhase =
  | ''
  | 'starting'
  | 'downloading'
  | 'syncing'
  | 'paused'
  | 'attention'
  | 'mismatch'
  | 'idle'
  | 'offline'
  | 'error'
  | 'stopped'
  | 'network';

export interface ConflictRow {
  path: string;
  copy: string;
  /** Local time, "YYYY-MM-DD HH-MM-SS". */
  at: string;
}

export interface ErrorRow {
  path: string;
  message: string;
}

/** What the page shows about one job's sync. Paths are relative, with "/". */
export interface SyncStatus {
  phase: SyncPhase;
  scanning: boolean;
  watching: boolean;
  drained: boolean;
  requestedScan: number;
  completedScan: number;
  downloadTotal: number;
  downloadDone: number;
  currentFile: string | null;
  currentBytes: number;
  transferredBytes: number;
  uploading: string | null;
  pending: string[];
  conflicts: ConflictRow[];
  errors: ErrorRow[];
  localDeleted: string[];
  remoteDeleted: string[];
  localCount: number;
  remoteCount: number;
  matched: number;
  /** RFC 3339 with the local offset, or null. */
  lastSync: string | null;
  problem: string | null;
}

export interface ActiveSyncView {
  tenantId: string;
  jobId: string;
  folder: string;
  notice: string | null;
  mode: StorageMode;
  drive: string | null;
  status: SyncStatus;
  paused: boolean;
}

export interface BackgroundJobView {
  tenantId: string;
  jobId: string;
  orderNumber: string;
  paused: boolean;
  status: SyncStatus;
}

export type SwitchStatus = 'same' | 'needsSettings' | 'wait' | 'go';

export interface SwitchCheck {
  status: SwitchStatus;
  message: string | null;
  unsent: number;
  sentence: string;
}

export interface StorageSettingsView {
  storage: StorageMode;
  networkRoot: string;
  networkUser: string;
  passwordSaved: boolean;
  driveLetter: string;
  driveWarning: string | null;
  hotkey: boolean;
  openExplorer: boolean;
  hotkeyProblem: string | null;
  info: string | null;
}

/** What the storage settings form sends to `save_storage_settings`. */
export interface StorageInput {
  storage: StorageMode;
  networkRoot: string;
  networkUser: string;
  /** null when the user typed none. */
  password: string | null;
  driveLetter: string;
  hotkey: boolean;
  openExplorer: boolean;
}

export interface NetworkTestResult {
  reachable: boolean;
  customersFolder: boolean;
  writeOk: boolean | null;
  message: string;
}

export interface DiagnosticsResult {
  accessMs: number;
  writeBytesPerSecond: number | null;
  readBytesPerSecond: number | null;
  bytes: number;
  /** RFC 3339. */
  checkedAt: string;
}

export interface DownloadItem {
  name: string;
  isDir: boolean;
  /** Bytes; for a folder everything below it. */
  size: number;
}

export interface DownloadsListing {
  folder: string;
  target: string;
  items: DownloadItem[];
}

export interface MoveReport {
  /** [name, saved name] */
  moved: [string, string][];
  /** [name, message] */
  failed: [string, string][];
}

type None = Record<string, never>;

/** Every command: its argument object and its result. */
export interface Commands {
  open_jobs: { args: None; result: null };
  open_settings: { args: None; result: null };
  panel_hide: { args: None; result: null };
  focus_main: { args: None; result: null };
  cancel_quit: { args: None; result: null };
  startup_needs_main: { args: None; result: null };
  shell_sections: { args: None; result: ShellSection[] };
  shell_resolve: { args: { requested: string }; result: ShellSection };
  get_autostart: { args: None; result: boolean };
  set_autostart: { args: { enabled: boolean }; result: null };
  pending_update: { args: None; result: UpdateInfo | null };
  check_update: { args: None; result: UpdateInfo | null };
  install_update: { args: None; result: null };
  quit_app: { args: { wait: boolean }; result: number };
  setup_state: { args: None; result: SetupStateView };
  panel_state: { args: None; result: PanelState };
  panel_open_link: { args: { kind: string }; result: null };
  panel_open_folder: { args: None; result: null };
  panel_select_job: { args: { job: ChosenJob }; result: null };
  begin_login: { args: { differentAccount?: boolean | null }; result: { displayCode: string } };
  auth_status: { args: None; result: AuthStatus };
  clear_login: { args: None; result: null };
  sign_out: { args: { deleteFiles: boolean }; result: null };
  list_companies: { args: None; result: Company[] };
  select_company: { args: { tenantId: string }; result: Company };
  read_records: {
    args: { tenantId: string; customerPage?: number | null; orderPage?: number | null };
    result: Records;
  };
  activate_job: {
    args: {
      tenantId: string;
      jobId: string;
      orderNumber?: string | null;
      customerName?: string | null;
      confirmFolder?: string | null;
      openExplorer: boolean;
      resume: boolean;
    };
    result: Activation;
  };
  archive_open: {
    args: { tenantId: string; jobId: string; confirmFolder?: string | null };
    result: ArchiveOpened;
  };
  set_sync_paused: { args: { paused: boolean; jobId?: string | null }; result: null };
  retry_sync_errors: { args: { jobId?: string | null }; result: null };
  delete_tolvu_files: { args: { jobId: string; paths: string[] }; result: null };
  mount_drive: { args: { letter: string; orderNumber: string }; result: MountResult };
  unmount_drive: { args: None; result: null };
  background_sync_control: {
    args: { tenantId: string; jobId: string; paused?: boolean | null; retry: boolean };
    result: null;
  };
  background_sync_status: { args: None; result: BackgroundJobView[] };
  sync_status: { args: None; result: ActiveSyncView | null };
  storage_switch_check: { args: { target: StorageMode }; result: SwitchCheck };
  storage_switch: { args: { target: StorageMode; wait: boolean }; result: null };
  get_storage_settings: { args: None; result: StorageSettingsView };
  save_storage_settings: { args: { input: StorageInput }; result: StorageSettingsView };
  test_network: {
    args: { root: string; user: string; password?: string | null; write: boolean };
    result: NetworkTestResult;
  };
  network_diagnostics: { args: { tenantId: string; jobId: string; write: boolean }; result: DiagnosticsResult };
  downloads_list: { args: None; result: DownloadsListing };
  downloads_move: { args: { names: string[] }; result: MoveReport };
}

export type CommandName = keyof Commands;

/** The argument object of a command. */
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
/** The reply of a command. */
export type ReplyOf<K extends CommandName> = Commands[K]['result'];
/** What follows the name in a call: nothing for a command without arguments. */
export type InvokeArgs<K extends CommandName> = ArgsOf<K> extends None ? [] : [ArgsOf<K>];

/**
 * Calls a command. Resolves with its result; rejects with its failure text
 * (a string), which the page shows unchanged.
 */
export function invoke<K extends CommandName>(cmd: K, ...args: InvokeArgs<K>): Promise<ReplyOf<K>> {
  const object = (args[0] ?? {}) as Record<string, unknown>;
  return invoke_raw(cmd, object) as Promise<ReplyOf<K>>;
}

/** The view of the panel a "panel-open" asks for; "" is the main card. */
export type PanelOpenView = '' | 'jobs' | 'downloads';

/** Every event the native side sends, with its payload. */
export interface Events {
  /** To "main": a section id of the management window. */
  'open-section': SectionId;
  /** To "main": the job picked in the panel. */
  'select-job': ChosenJob;
  /** To "main": the active job was dropped. */
  'job-cleared': null;
  /** To "panel": the view to show, "" for the main card. */
  'panel-open': PanelOpenView;
  /** To "panel": reload the panel state. */
  'panel-refresh': null;
  /** To "panel": files done, files in all, the file in hand. */
  'archive-progress': { done: number; total: number; file: string };
  /** To every window. */
  'tray-login': null;
  'tray-signout': null;
  /** To every window: the number of files still to upload. */
  'tray-quit': number;
  /** To every window; the page does not follow it. */
  'update-available': UpdateInfo;
}

export type EventName = keyof Events;
