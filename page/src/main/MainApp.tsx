import { LoadingLine } from '../components/LoadingLine';

/** The main window's face. */
export function MainApp() {
  return (
    <div className="main-face">
      <LoadingLine />
    </div>
  );
}
