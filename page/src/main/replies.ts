// Reply shapes the main window reads.
import type { ChosenJob, Company, StorageMode } from '../shell/commands';

export type SetupStage = 'login' | 'company' | 'storage' | 'job' | 'ready';

export interface SetupStateView {
  stage: SetupStage;
  company: Company | null;
  job: ChosenJob | null;
  unavailable: string | null;
  remembered: ChosenJob | null;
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

export interface NetworkTestResult {
  reachable: boolean;
  customersFolder: boolean;
  writeOk: boolean | null;
  message: string;
}
