import { useEffect, useState } from 'react';
import { invoke } from '../shell/commands';
import { useAlive } from './alive';
import { T } from './AutostartCard.texts';

export function AutostartCard() {
  const alive = useAlive();
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [failure, setFailure] = useState('');

  useEffect(() => {
    invoke('get_autostart').then(
      (value) => {
        if (alive()) setEnabled(value === true);
      },
      // Without the setting there is nothing to show.
      () => undefined,
    );
  }, [alive]);

  if (enabled === null) return null;

  const change = (next: boolean) => {
    setFailure('');
    invoke('set_autostart', { enabled: next }).then(
      () => {
        if (alive()) setEnabled(next);
      },
      (text: string) => {
        if (alive()) setFailure(text);
      },
    );
  };

  return (
    <section className="card settings-width" aria-labelledby="autostart-title">
      <h2 id="autostart-title">{T.heading}</h2>
      <label className="check-row">
        <input type="checkbox" checked={enabled} onChange={(event) => change(event.target.checked)} />
        {T.autostart}
      </label>
      {failure && (
        <p className="alert" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}
