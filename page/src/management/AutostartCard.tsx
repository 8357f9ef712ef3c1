import { useEffect, useState } from 'react';
import { useCommand } from '../lib/command';
import { T } from './AutostartCard.texts';
import { ErrorLine } from '../components/ErrorLine';

export function AutostartCard() {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [failure, setFailure] = useState('');
  const read = useCommand('get_autostart');
  const write = useCommand('set_autostart');

  useEffect(() => {
    // Without the setting there is nothing to show.
    void read().then((answer) => {
      if (answer.ok) setEnabled(answer.value === true);
    });
  }, [read]);

  if (enabled === null) return null;

  const change = async (next: boolean) => {
    setFailure('');
    const answer = await write({ enabled: next });
    if (answer.ok) setEnabled(next);
    else setFailure(answer.error);
  };

  return (
    <section className="card settings-width" aria-labelledby="autostart-title">
      <h2 id="autostart-title">{T.heading}</h2>
      <label className="check-row">
        <input type="checkbox" checked={enabled} onChange={(event) => void change(event.target.checked)} />{' '}
        {T.autostart}
      </label>
      <ErrorLine text={failure} />
    </section>
  );
}
