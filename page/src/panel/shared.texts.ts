// Texts and phase words that more than one of the panel's views show.
import type { SyncPhase } from '../shell/commands';

/** The summary word of the job's sync by phase; before its first phase and on a network share a job has none. */
export const PHASE_LABELS: Readonly<Record<Exclude<SyncPhase, '' | 'network'>, string>> = {
  starting: 'Başlatılıyor…',
  downloading: 'İndiriliyor',
  syncing: 'Eşitleniyor',
  idle: 'Güncel',
  paused: 'Yükleme duraklatıldı',
  attention: 'Yüklenemeyen dosyalar var',
  mismatch: 'Yerel ve Tolvu dosyaları eşleşmiyor',
  offline: 'Tolvu’a ulaşılamıyor',
  error: 'Eşitleme durdu',
  stopped: 'Durduruldu',
};

export const PHASE_UNKNOWN = 'Durum kontrol ediliyor…';

/** The phase's summary word, or null for a phase without one (such as "network"). */
export function phase_label(phase: SyncPhase): string | null {
  return Object.hasOwn(PHASE_LABELS, phase) ? PHASE_LABELS[phase as keyof typeof PHASE_LABELS] : null;
}
export const MEASURING = 'Hız ölçülüyor…';
export const BACK = 'Geri';
export const CANCEL = 'Vazgeç';

/** A file, or a moved item, and what went wrong with it. */
export function file_problem(name: string, message: string): string {
  return `${name}: ${message}`;
}

/** A job's files waiting to go up and those that failed. */
export function pending_and_errors(pending: number, errors: number): string {
  return `${pending} bekleyen · ${errors} hata`;
}

/**
 * True for the phases whose word names a problem: the store out of reach, a sync that stopped,
 * files that could not go up. A failed pass leaves its requested scan open; the problem is what
 * the user must read then, not that files are being checked.
 */
export function is_failure_phase(phase: string): boolean {
  return phase === 'offline' || phase === 'error' || phase === 'attention';
}

/** True for the phases in which a job's sync has ended and takes no requests. */
export function is_stopped_phase(phase: SyncPhase): boolean {
  return phase === 'error' || phase === 'stopped';
}
