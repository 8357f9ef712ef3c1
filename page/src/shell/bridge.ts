/**
 * The page's side of the native bridge.
 *
 * The native host injects one frozen object, `window.__KELPO_SHELL__`, into
 * every window's page before any page script runs. Its shape is the contract
 * between the two sides; page tests install a fake with the same shape.
 *
 * ```ts
 * window.__KELPO_SHELL__ = Object.freeze({
 *   label: "main",                  // or "panel": the window this page runs in
 *   invoke(cmd, args),              // -> Promise<JSON value>
 *   appVersion(),                   // -> Promise<string>, e.g. "0.1.7"
 *   listen(event, handler),         // -> Promise<() => void>
 *   deliver(event, payload),        // called by the host only
 * });
 * ```
 *
 * - `invoke(cmd, args)`: `cmd` is a command name, `args` always a plain
 *   object (`{}` for a command without arguments). The promise resolves with
 *   the command's JSON result (`null` for commands without one) and rejects
 *   with the failure text itself, a string (never an `Error` object).
 * - `appVersion()`: resolves with the application's version text.
 * - `listen(event, handler)`: registers `handler` for the kebab-case event
 *   name and resolves with an unsubscribe function. Calling it removes the
 *   handler (and lets the host forget the subscription); calling it again
 *   does nothing.
 * - `deliver(event, payload)`: the host delivers one event by calling this
 *   function with the name and the JSON payload as arguments (`null` when the
 *   event has none). Every handler registered for that name is called once
 *   with the payload, in registration order; one handler throwing does not
 *   keep the others from running. The page itself never calls it.
 */
export interface KelpoShell {
  readonly label: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  appVersion(): Promise<string>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  deliver(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __KELPO_SHELL__?: KelpoShell;
  }
}

/** Shown when the page runs outside the application (no bridge injected). */
export const NO_BRIDGE_TEXT = 'Uygulama bağlantısı bulunamadı.';

function shell(): KelpoShell | undefined {
  return typeof window === 'undefined' ? undefined : window.__KELPO_SHELL__;
}

/** Label of the window this page runs in; empty outside the application. */
export function window_label(): string {
  const label = shell()?.label;
  return typeof label === 'string' ? label : '';
}

/**
 * The text of a rejected call. The host rejects with the text itself; an
 * Error (a host that rejects through the web view's own error path) gives its
 * message, so a failure is always shown as the command worded it.
 */
export function failure_text(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason !== null && typeof reason === 'object' && 'message' in reason) {
    const message = (reason as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(reason);
}

/** Calls a command; rejects with the failure text (always a string). */
export async function invoke_raw(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const bridge = shell();
  if (!bridge) throw NO_BRIDGE_TEXT;
  try {
    return await bridge.invoke(cmd, args);
  } catch (reason) {
    throw failure_text(reason);
  }
}

/** The application's version text. */
export async function app_version(): Promise<string> {
  const bridge = shell();
  if (!bridge) throw NO_BRIDGE_TEXT;
  try {
    return await bridge.appVersion();
  } catch (reason) {
    throw failure_text(reason);
  }
}

/** Subscribes to an event; resolves with the function that undoes it. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const bridge = shell();
  if (!bridge) throw NO_BRIDGE_TEXT;
  return bridge.listen(event, (payload) => handler(payload === undefined ? null : payload));
}
