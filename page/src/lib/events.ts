import { useEffect, useRef } from 'react';
import { listen } from '../shell/bridge';
import type { EventName } from '../shell/commands';

export type EventHandlers = Partial<Record<EventName, (payload: unknown) => void>>;

/**
 * Follows events while the component is shown. It subscribes once, when the
 * component is first shown, to the events named at that time; when it goes
 * away it waits for every pending subscription and undoes it, so a
 * subscription that completes late is removed as soon as it exists. Events
 * that arrive after that are not passed on. The latest handlers are used.
 */
export function useEvents(handlers: EventHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    let alive = true;
    const names = Object.keys(latest.current) as EventName[];
    const pending = names.map((name) =>
      listen(name, (payload) => {
        if (alive) latest.current[name]?.(payload);
      }),
    );
    return () => {
      alive = false;
      for (const subscription of pending) {
        subscription.then(
          (unsubscribe) => unsubscribe(),
          () => undefined,
        );
      }
    };
  }, []);
}
