// Replies of the commands the panel calls, with the members the panel reads.
import type { DriveStatus, StorageMode } from '../shell/commands';

export interface SummaryLinks {
  newOrder?: string | null;
  orderDetail?: string | null;
  statusChange?: string | null;
  collection?: string | null;
}

export interface OrderInfo {
  orderNumber?: string | null;
  customerName?: string | null;
  itemSummary?: string | null;
  status?: string | null;
  plannedDeliveryDate?: string | null;
  responsible?: string | null;
  customerBalance?: number | null;
  currency?: string | null;
  financeHidden?: boolean | null;
  links?: SummaryLinks | null;
  source?: string | null;
}

export interface PanelJob {
  tenantId: string;
  jobId: string;
  orderNumber: string;
  customerName: string;
  mode: string;
  notice: string | null;
}

export interface PanelState {
  companyName: string | null;
  storageMode: StorageMode;
  networkRoot: string;
  job: PanelJob | null;
  info: OrderInfo | null;
  drive: DriveStatus;
  tenantId: string | null;
  unavailable: string | null;
  offline: boolean;
  openPicker: boolean;
}

export interface SyncStatus {
  phase: string;
  scanning: boolean;
  drained: boolean;
  requestedScan: number;
  completedScan: number;
  transferredBytes: number;
  uploading: string | null;
  currentFile: string | null;
  downloadDone: number;
  downloadTotal: number;
  pending: string[];
  errors: { path: string; message: string }[];
  conflicts: { path: string; copy: string }[];
  localDeleted: string[];
  remoteDeleted: string[];
  problem: string | null;
  lastSync: string | null;
}

export interface ActiveSyncView {
  tenantId: string;
  jobId: string;
  mode: string;
  paused: boolean;
  status: SyncStatus;
}

export interface BackgroundJobView {
  tenantId: string;
  jobId: string;
  orderNumber: string;
  paused: boolean;
  status: SyncStatus;
}

export interface DiagnosticsResult {
  accessMs: number;
  writeBytesPerSecond: number | null;
  readBytesPerSecond: number | null;
  checkedAt: string;
  bytes: number;
}

export interface SwitchCheck {
  status: string;
  message: string | null;
  unsent: number;
  sentence: string;
}

export interface DownloadItem {
  name: string;
  isDir: boolean;
  size: number;
}

export interface DownloadsListing {
  folder: string;
  target: string;
  items: DownloadItem[];
}

export interface MoveReport {
  moved: [string, string][];
  failed: [string, string][];
}

export interface ArchiveProgress {
  done: number;
  total: number;
  file: string;
}
