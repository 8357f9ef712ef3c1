// The application's commands as the page calls them: names, argument objects
// (camelCase keys) and the reply members the page reads. Replies whose shape
// no screen reads yet are typed `unknown` until a screen needs them.

import { invoke_raw } from './bridge';

export interface Company {
  tenantId: string;
  tenantName: string;
}

export type OrderStatus = 'Draft' | 'Confirmed' | 'Processing' | 'Completed' | 'Cancelled';

export interface OrderRecord {
  id: string;
  customerId: string;
  orderNumber: string;
  customerName: string;
  status: OrderStatus;
  /** YYYY-MM-DD or null. */
  plannedDeliveryDate: string | null;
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

export interface DriveStatus {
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
  authenticated: boolean;
  pending: boolean;
  resuming: boolean;
  email: string | null;
  notice: string | null;
  selectedCompany: Company | null;
}

export type StorageMode = 'tolvu' | 'network';

type None = Record<string, never>;

/** Every command: its argument object and its result. */
export interface Commands {
  open_jobs: { args: None; result: null };
  open_settings: { args: None; result: null };
  panel_hide: { args: None; result: null };
  focus_main: { args: None; result: null };
  cancel_quit: { args: None; result: null };
  startup_needs_main: { args: None; result: null };
  shell_sections: { args: None; result: unknown };
  shell_resolve: { args: { requested: string }; result: unknown };
  get_autostart: { args: None; result: boolean };
  set_autostart: { args: { enabled: boolean }; result: null };
  pending_update: { args: None; result: unknown };
  check_update: { args: None; result: unknown };
  install_update: { args: None; result: null };
  quit_app: { args: { wait: boolean }; result: number };
  setup_state: { args: None; result: unknown };
  panel_state: { args: None; result: unknown };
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
    result: unknown;
  };
  archive_open: {
    args: { tenantId: string; jobId: string; confirmFolder?: string | null };
    result: ArchiveOpened;
  };
  set_sync_paused: { args: { paused: boolean; jobId?: string | null }; result: null };
  retry_sync_errors: { args: { jobId?: string | null }; result: null };
  delete_tolvu_files: { args: { jobId: string; paths: string[] }; result: null };
  mount_drive: { args: { letter: string; orderNumber: string }; result: unknown };
  unmount_drive: { args: None; result: null };
  background_sync_control: {
    args: { tenantId: string; jobId: string; paused?: boolean | null; retry: boolean };
    result: null;
  };
  background_sync_status: { args: None; result: unknown };
  sync_status: { args: None; result: unknown };
  storage_switch_check: { args: { target: StorageMode }; result: unknown };
  storage_switch: { args: { target: StorageMode; wait: boolean }; result: unknown };
  get_storage_settings: { args: None; result: unknown };
  save_storage_settings: { args: { input: Record<string, unknown> }; result: unknown };
  test_network: {
    args: { root: string; user: string; password?: string | null; write: boolean };
    result: unknown;
  };
  network_diagnostics: { args: { tenantId: string; jobId: string; write: boolean }; result: unknown };
  downloads_list: { args: None; result: unknown };
  downloads_move: { args: { names: string[] }; result: unknown };
}

export type CommandName = keyof Commands;

type ArgsOf<K extends CommandName> = Commands[K]['args'];

/**
 * Calls a command. Resolves with its result; rejects with its failure text
 * (a string), which the page shows unchanged.
 */
export function invoke<K extends CommandName>(
  cmd: K,
  ...args: ArgsOf<K> extends None ? [] : [ArgsOf<K>]
): Promise<Commands[K]['result']> {
  const object = (args[0] ?? {}) as Record<string, unknown>;
  return invoke_raw(cmd, object) as Promise<Commands[K]['result']>;
}

/** The events the page follows. */
export type EventName =
  | 'open-section'
  | 'select-job'
  | 'job-cleared'
  | 'panel-open'
  | 'panel-refresh'
  | 'archive-progress'
  | 'tray-login'
  | 'tray-signout'
  | 'tray-quit';
