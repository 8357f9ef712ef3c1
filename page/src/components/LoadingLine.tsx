import { Spinner } from './Spinner';
import { T } from './LoadingLine.texts';

export function LoadingLine({ text }: { text?: string }) {
  return (
    <p className="muted loading">
      <Spinner /> {text ?? T.loading}
    </p>
  );
}
