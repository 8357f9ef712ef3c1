/**
 * A failure text as a screen shows it: a paragraph with the role alert, the
 * class "alert" in the main face and "error" in the panel; nothing while there
 * is no text.
 */
export function ErrorLine({
  text,
  className = 'alert',
}: {
  text: string | null | undefined;
  className?: 'alert' | 'error';
}) {
  if (!text) return null;
  return (
    <p className={className} role="alert">
      {text}
    </p>
  );
}
