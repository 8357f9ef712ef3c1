// Reply records the management screens read.
import type { StorageMode } from '../shell/commands';

export interface ShellSection {
  id: string;
  label: string;
}

export interface UpdateInfo {
  version: string;
  notes: string | null;
}

export interface SyncConflict {
  path: string;
  copy: string;
}

export interface SyncErrorRow {
  path: string;
  message: string;
}

export interface SyncStatus {
  phase: string;
  problem: string | null;
  downloadDone: number;
  downloadTotal: number;
  currentFile: string | null;
  currentBytes: number;
  lastSync: string | null;
  pending: string[];
  uploading: string | null;
  conflicts: SyncConflict[];
  errors: SyncErrorRow[];
  localDeleted: string[];
  remoteDeleted: string[];
  localCount: number;
  remoteCount: number;
  matched: number;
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

export interface MountResult {
  mounted: boolean;
  letter: string | null;
  suggestion: string | null;
  message: string;
}
