import { Ring } from '../components/Spinner';

/** The panel window's face. */
export function PanelApp() {
  return (
    <div className="panel-page">
      <p className="muted loading">
        <Ring /> Yükleniyor…
      </p>
    </div>
  );
}
