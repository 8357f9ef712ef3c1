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

/** True for the phases in which a job's sync has ended and takes no requests. */
export function is_stopped_phase(phase: SyncPhase): boolean {
  return phase === 'error' || phase === 'stopped';
}
