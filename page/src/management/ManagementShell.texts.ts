import type { SectionId } from '../shell/commands';

export const T = {
  brand: 'Kelpo',
  sections: 'Bölümler',
  activeJobDot: 'Aktif iş var',
  signedIn: 'Giriş yapan',
  activating: (job: string) => `Aktif iş açılıyor: ${job}…`,
  syncTitle: 'Eşitleme',
  syncHint: 'Aktif işin Tolvu ile eşitlenme durumu.',
} as const;

/** The sidebar's symbol of each section. */
export const SECTION_ICONS: Readonly<Record<SectionId, string>> = {
  jobs: '▤',
  customers: '☺',
  sync: '⇅',
  settings: '⚙',
  account: '◉',
  about: 'ⓘ',
};
