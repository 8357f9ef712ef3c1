// Two failure texts carry a signal for the page in a fixed 13-character prefix.
import { invoke, type Commands } from '../shell/commands';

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

/**
 * Calls `activate_job` or `archive_open`; while the answer asks whether a
 * folder belongs to the job, asks the user and, on OK, repeats the call with
 * that folder confirmed. On Cancel it rejects with `refusal`.
 */
export async function invoke_confirming<K extends FolderCommand>(
  cmd: K,
  args: Commands[K]['args'],
  refusal: string,
  ask: (question: string) => boolean = (question) => window.confirm(question),
): Promise<Commands[K]['result']> {
  let current = args;
  for (;;) {
    try {
      return await (invoke as (c: K, a: Commands[K]['args']) => Promise<Commands[K]['result']>)(cmd, current);
    } catch (reason) {
      const text = reason as string;
      const path = confirm_path(text);
      if (path === null) throw text;
      if (!ask(confirm_question(path, cmd === 'activate_job' ? 'activate' : 'archive'))) throw refusal;
      current = { ...current, confirmFolder: path };
    }
  }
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
