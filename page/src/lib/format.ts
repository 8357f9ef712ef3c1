// Formatting shared by both faces. Byte units are binary (1 KiB = 1,024 bytes)
// and the decimal mark of these fixed formats is a point.

const KIB = 1024;
const MIB = 1024 * 1024;

export const NO_VALUE = '—';

/** "2026-11-05" gives "05.11.2026"; anything without three parts stays as it is. */
export function format_date(text: string | null | undefined): string {
  if (text === null || text === undefined || text === '') return NO_VALUE;
  const [year, month, day] = text.split('-');
  if (year && month && day) return `${day}.${month}.${year}`;
  return text;
}

export function format_mib(bytes: number): string {
  return `${(bytes / MIB).toFixed(1)} MiB`;
}

export function format_speed(bytesPerSecond: number): string {
  if (bytesPerSecond >= MIB) return `${(bytesPerSecond / MIB).toFixed(1)} MiB/sn`;
  return `${Math.round(bytesPerSecond / KIB)} KiB/sn`;
}

export function format_speed_mib(bytesPerSecond: number): string {
  return `${(bytesPerSecond / MIB).toFixed(1)} MiB/sn`;
}

export function format_size(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${Math.round(bytes / KIB)} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}

/** An amount in the given currency by Turkish rules; "TRY" when no code is given. */
export function format_money(amount: number | null | undefined, currency?: string | null): string {
  if (amount === null || amount === undefined || Number.isNaN(amount)) return NO_VALUE;
  const code = currency ? currency : 'TRY';
  try {
    return new Intl.NumberFormat('tr-TR', { style: 'currency', currency: code }).format(amount);
  } catch {
    // A code the locale data does not accept is still worth showing.
    return `${amount.toFixed(2)} ${code}`.trim();
  }
}

/** Today's date in UTC as YYYY-MM-DD. */
export function utc_today(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** True when a YYYY-MM-DD date lies before today (UTC). */
export function is_overdue(date: string | null | undefined, today: string = utc_today()): boolean {
  return !!date && date < today;
}

/** A full date and time the way a Turkish reader writes it. */
export function format_date_time(value: string | Date): string {
  const date = typeof value === 'string' ? new Date(value) : value;
  if (Number.isNaN(date.getTime())) return typeof value === 'string' ? value : NO_VALUE;
  return date.toLocaleString('tr-TR');
}
