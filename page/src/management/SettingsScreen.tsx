import { PageTitle } from '../components/PageTitle';
import { StorageSettingsForm } from '../components/StorageSettingsForm';
import { AutostartCard } from './AutostartCard';
import { T } from './SettingsScreen.texts';

/** `onChanged` reloads the sections and then the set-up state. */
export function SettingsScreen({ onChanged }: { onChanged: () => void }) {
  return (
    <>
      <PageTitle title={T.title} hint={T.hint} />
      <StorageSettingsForm onJobCleared={onChanged} onSaved={onChanged} />
      <AutostartCard />
    </>
  );
}
