import { useEffect, useState } from 'react';
import { Chain } from '../lib/chain';
import { invoke, type ActiveSyncView } from '../shell/commands';

/** Pause between an answer of `sync_status` and the next request. */
export const SYNC_POLL_MS = 1000;

export interface SyncStatusResult {
  /** The last status of the polled job; null before one came, after a failure or for another job. */
  view: ActiveSyncView | null;
  failure: string;
}

interface Held extends SyncStatusResult {
  jobId: string | null;
}

/**
 * Polls the active job's sync status while shown (and while its window is shown); a change of job
 * starts afresh.
 */
export function useSyncStatusPoller(jobId: string | null): SyncStatusResult {
  const [held, setHeld] = useState<Held>({ jobId, view: null, failure: '' });

  useEffect(() => {
    setHeld({ jobId, view: null, failure: '' });
    if (jobId === null) return;
    const chain = new Chain(async (alive) => {
      try {
        const reply = await invoke('sync_status');
        if (!alive()) return null;
        // An answer about another job (the active job changed a moment ago) is no answer.
        setHeld({ jobId, view: reply !== null && reply.jobId === jobId ? reply : null, failure: '' });
      } catch (text) {
        if (!alive()) return null;
        setHeld({ jobId, view: null, failure: String(text) });
      }
      return SYNC_POLL_MS;
    }, { whileShown: true }).start(0);
    return () => chain.stop();
  }, [jobId]);

  // Until the effect has run for a new job, the old job's answer must not show.
  if (held.jobId !== jobId) return { view: null, failure: '' };
  return { view: held.view, failure: held.failure };
}
