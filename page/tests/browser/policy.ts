// The content security policy the native host sends with every HTML answer,
// byte for byte: four fixed directives, then the script allowance added for
// HTML (the page's own origin and the hash of the host's own inline script).
import { createHash } from 'node:crypto';

export const ASSET_ORIGIN = 'http://asset.localhost';
export const IPC_ORIGIN = 'http://ipc.localhost';

export const POLICY =
  `default-src 'self'; style-src 'self' 'unsafe-inline'; ` +
  `img-src 'self' asset: ${ASSET_ORIGIN}; connect-src ipc: ${IPC_ORIGIN}`;

/** A CSP hash source ('sha256-…', 53 characters with its quotes) of a script text. */
export function hash_source(script: string): string {
  return `'sha256-${createHash('sha256').update(script, 'utf8').digest('base64')}'`;
}

export function html_policy(hostScript: string): string {
  return `${POLICY}; script-src 'self' ${hash_source(hostScript)}`;
}
