import { MainApp } from './MainApp';
import { PanelApp } from './panel/PanelApp';

export type Face = 'main' | 'panel';

/** The panel window gets the panel's face; every other window the main one. */
export function face_for_label(label: string): Face {
  return label === 'panel' ? 'panel' : 'main';
}

export function App({ label }: { label: string }) {
  return face_for_label(label) === 'panel' ? <PanelApp /> : <MainApp />;
}
