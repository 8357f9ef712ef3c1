import { T } from './Spinner.texts';

/** An inline turning ring that tells assistive technology something is loading. */
export function Spinner() {
  return <span className="spinner" role="progressbar" aria-label={T.loading} />;
}

/** The bare ring, for lines that say in words what is loading. */
export function Ring() {
  return <span className="spinner" />;
}
