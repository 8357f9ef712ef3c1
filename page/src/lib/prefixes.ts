// Two failure texts carry a signal for the page in a fixed 13-character prefix.
import { invoke, type ArgsOf, type ReplyOf } from '../shell/commands';
import { outcome_of, useAnswers, type Keep } from './command';

export const CONFIRM_PREFIX = 'ONAY_GEREKLI:';
export const SETTINGS_PREFIX = 'AYAR_GEREKLI:';
const PREFIX_LENGTH = 13;

export const CONFIRM_QUESTION = 'Bu klasör bu işe ait mi?';
export const CONFIRM_ACTIVATE =
  'İş numarası eşleşti ama klasör beklenen müşteri klasörünün altında değil. Evet derseniz bu klasör kullanılır (taşınmaz, yeniden adlandırılmaz).';
export const CONFIRM_ARCHIVE =
  'İş numarası eşleşti ama klasör beklenen müşteri klasörünün altında değil. Evet derseniz bu klasör açılır (taşınmaz, yeniden adlandırılmaz).';

export type ConfirmKind = 'activate' | 'archive';

/** The folder path of a text that asks for confirmation, or null. */
export function confirm_path(text: string): string | null {
  return text.startsWith(CONFIRM_PREFIX) ? text.slice(PREFIX_LENGTH) : null;
}

/** The message of a text that asks for the settings, or null. */
export function settings_message(text: string): string | null {
  return text.startsWith(SETTINGS_PREFIX) ? text.slice(PREFIX_LENGTH) : null;
}

/** The question shown for a folder that needs the user's word. */
export function confirm_question(path: string, kind: ConfirmKind): string {
  return [CONFIRM_QUESTION, path, kind === 'activate' ? CONFIRM_ACTIVATE : CONFIRM_ARCHIVE].join('\n\n');
}

type FolderCommand = 'activate_job' | 'archive_open';

/** The answer of a call that may ask about a folder: `refused` when the user said no. */
export type Confirmed<T> = { ok: true; value: T } | { ok: false; error: string; refused: boolean };

/** Asks the user; the web view's own confirmation dialog unless told. */
export type Ask = (question: string) => boolean | Promise<boolean>;

/**
 * Calls `activate_job` or `archive_open`; while the answer asks whether a
 * folder belongs to the job, asks the user and, on OK, repeats the call with
 * that folder confirmed. On Cancel the outcome is the refusal text, marked
 * refused. It never rejects.
 */
export async function call_confirming<K extends FolderCommand>(
  cmd: K,
  args: ArgsOf<K>,
  refusal: string,
  ask: Ask = (question) => window.confirm(question),
): Promise<Confirmed<ReplyOf<K>>> {
  let current = args;
  for (;;) {
    const answer = await outcome_of((invoke as (c: K, a: ArgsOf<K>) => Promise<ReplyOf<K>>)(cmd, current));
    if (answer.ok) return answer;
    const path = confirm_path(answer.error);
    if (path === null) return { ok: false, error: answer.error, refused: false };
    if (!(await ask(confirm_question(path, cmd === 'activate_job' ? 'activate' : 'archive'))))
      return { ok: false, error: refusal, refused: true };
    current = { ...current, confirmFolder: path };
  }
}

/** `call_confirming` as a promise of the reply that rejects with the text to show. */
export async function invoke_confirming<K extends FolderCommand>(
  cmd: K,
  args: ArgsOf<K>,
  refusal: string,
  ask?: Ask,
): Promise<ReplyOf<K>> {
  const answer = await call_confirming(cmd, args, refusal, ask);
  if (answer.ok) return answer.value;
  throw answer.error;
}

/**
 * `call_confirming` from a component, its answers kept as `useCommand` keeps
 * them: the folder question of one call asked again and again until the user
 * confirms a folder or refuses.
 */
export function useConfirming<K extends FolderCommand>(
  cmd: K,
  refusal: string,
  ask?: Ask,
  keep?: Keep,
): (args: ArgsOf<K>) => Promise<Confirmed<ReplyOf<K>>> {
  return useAnswers((args: ArgsOf<K>) => call_confirming(cmd, args, refusal, ask), keep);
}

/**
 * The text to show for a failure: a settings request shows its message and
 * opens the settings (a failure to open them is not the user's concern).
 */
export function show_failure(text: string): string {
  const message = settings_message(text);
  if (message === null) return text;
  invoke('open_settings').catch(() => undefined);
  return message;
}
