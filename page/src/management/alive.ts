import { useCallback, useEffect, useRef } from 'react';

/** False once the component has gone away: answers that arrive later are dropped. */
export function useAlive(): () => boolean {
  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return useCallback(() => shown.current, []);
}
