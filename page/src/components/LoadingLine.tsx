import { Spinner } from './Spinner';

export function LoadingLine({ text }: { text?: string }) {
  return (
    <p className="muted loading">
      <Spinner /> {text ?? 'Yükleniyor…'}
    </p>
  );
}
