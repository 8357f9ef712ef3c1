// Transfer speed from the growing byte counter of a job's sync.

export interface SpeedSample {
  bytes: number;
  at: number;
}

/**
 * The speed in bytes per second between the previous sample and this answer,
 * or null without a previous sample or when the counter went back (the job's
 * sync was made anew). `at` is a monotonic clock reading in milliseconds.
 */
export function speed_since(previous: SpeedSample | null | undefined, bytes: number, at: number): number | null {
  if (!previous || bytes < previous.bytes) return null;
  return ((bytes - previous.bytes) * 1000) / Math.max(at - previous.at, 1);
}

/** The page's monotonic clock. */
export function clock(): number {
  return performance.now();
}
