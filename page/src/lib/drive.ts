/**
 * The drive letter as the native side reads it from a typed text: blanks
 * around it and trailing colons do not count, nor does letter case. Two texts
 * with the same key name the same letter, so saving one over the other keeps
 * the active job.
 */
export function drive_letter_key(text: string): string {
  return text.trim().replace(/:+$/, '').toUpperCase();
}
