// Searches and name sorting follow the Turkish rules: I becomes ı, İ becomes i.
const LOCALE = 'tr-TR';

export function turkish_lower(text: string): string {
  return text.toLocaleLowerCase(LOCALE);
}

/** True when `text` contains the trimmed `query`, both lower-cased the Turkish way. */
export function matches_search(text: string, query: string): boolean {
  const needle = turkish_lower(query.trim());
  if (needle === '') return true;
  return turkish_lower(text).includes(needle);
}
