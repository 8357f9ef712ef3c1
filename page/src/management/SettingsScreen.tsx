import { PageTitle } from '../components/PageTitle';
import { StorageSettingsForm } from '../main/StorageSettingsForm';
import { AutostartCard } from './AutostartCard';

/** `onChanged` reloads the sections and then the set-up state. */
export function SettingsScreen({ onChanged }: { onChanged: () => void }) {
  return (
    <>
      <PageTitle title="Ayarlar" hint="Depolama, sürücü harfi ve kısayollar bu bilgisayar için geçerlidir." />
      <StorageSettingsForm onJobCleared={onChanged} onSaved={onChanged} />
      <AutostartCard />
    </>
  );
}
