import { useEffect, useState } from 'react';
import { usePoll } from '../lib/poll';
import type { ActiveSyncView } from '../shell/commands';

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
  useEffect(() => setHeld({ jobId, view: null, failure: '' }), [jobId]);

  usePoll(
    'sync_status',
    (answer) => {
      if (!answer.ok) return setHeld({ jobId, view: null, failure: answer.error });
      // An answer about another job (the active job changed a moment ago) is no answer.
      setHeld({ jobId, view: answer.value?.jobId === jobId ? answer.value : null, failure: '' });
    },
    [jobId],
    { whileShown: true, enabled: jobId !== null },
  );

  // Until the first answer about a new job, the old job's answer must not show.
  if (held.jobId !== jobId) return { view: null, failure: '' };
  return { view: held.view, failure: held.failure };
}
