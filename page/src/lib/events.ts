import { useEffect, useRef } from 'react';
import { listen } from '../shell/bridge';
import type { EventName, Events } from '../shell/commands';

/** Handlers by event name, each given its event's payload. */
export type EventHandlers = { [E in EventName]?: (payload: Events[E]) => void };

/**
 * Follows events while the component is shown. It subscribes once, when the
 * component is first shown, to the events named at that time; when it goes
 * away it waits for every pending subscription and undoes it, so a
 * subscription that completes late is removed as soon as it exists. Events
 * that arrive after that are not passed on. The latest handlers are used.
 *
 * An event the host sent to this window before the page listened to its name
 * is held by the host and arrives right after the subscription: a screen may
 * get "panel-open" or "select-job" before its first own request has answered.
 */
export function useEvents(handlers: EventHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    let alive = true;
    const names = Object.keys(latest.current) as EventName[];
    const pending = names.map((name) =>
      listen(name, (payload) => {
        const handler = latest.current[name] as ((payload: unknown) => void) | undefined;
        if (alive) handler?.(payload);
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
