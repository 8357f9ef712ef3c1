import { useState } from 'react';
import { failure_text } from '../shell/bridge';
import { invoke } from '../shell/commands';
import { format_date_time, format_speed_mib } from '../lib/format';
import { CANCEL } from './texts';
import type { DiagnosticsResult } from './types';

const TEXT = {
  title: 'Ağ klasörü · Bağlantı tanısı',
  measuring: 'Ölçülüyor…',
  direct:
    'Dosyalar doğrudan ağ klasöründe; Tolvu yüklemesi kapalı. Bu test diğer programların anlık aktarım hızını ölçmez.',
  testShare:
    'Hız testi geçici/test paylaşımında kullanılmalıdır. Canlı eski sunucuda yazma testi kapalıdır; yalnız erişim süresi ölçülebilir.',
  access: 'Erişimi ölç',
  speedTest: 'Okuma/yazma hız testi',
  confirm:
    'Aktif iş klasöründe benzersiz bir geçici test klasörü açılacak; 8 MiB rastgele veri yazılıp okunacak ve test dosyası ile klasörü temizlenecek. İş dosyaları kullanılmaz. Test sırasında ağ trafiği oluşur.',
  start: 'Hız testini başlat',
  running: 'Ölçülüyor… Ağ yanıtı bekleniyor; yeni test başlatılamaz.',
  accessLabel: 'Klasör erişimi: ',
  median: ' (3 ölçümün ortanca değeri)',
  write: 'Yazma: ',
  read: 'Okuma: ',
  checkedAt: 'Ölçüm: ',
  cleaned: ' · 8 MiB test verisi temizlendi',
  caveat:
    'Erişim süresi dosya sistemi yanıtıdır; ağ ping süresi değildir. Windows ve sunucu önbelleği, disk yükü ve diğer aktarımlar sonuçları etkileyebilir. Yazma ölçümü diske gönderme isteğini de içerir; okuma önbellekten karşılanabilir.',
};

function ms(value: number): string {
  return `${value.toFixed(1)} ms`;
}

/** Access time and read/write speed of the job folder on the network share, on request only. */
export function NetworkDiagnosticsBox({ tenantId, jobId }: { tenantId: string; jobId: string }) {
  const [running, setRunning] = useState(false);
  const [asking, setAsking] = useState(false);
  const [result, setResult] = useState<DiagnosticsResult | null>(null);
  const [error, setError] = useState('');

  const measure = async (write: boolean) => {
    setRunning(true);
    setError('');
    setResult(null);
    try {
      setResult((await invoke('network_diagnostics', { tenantId, jobId, write })) as DiagnosticsResult);
    } catch (reason) {
      setError(failure_text(reason));
    } finally {
      setRunning(false);
      setAsking(false);
    }
  };

  return (
    <details className="card sync-mini">
      <summary>
        {TEXT.title}{' '}
        {running
          ? TEXT.measuring
          : result && (
              <span className="muted">
                {ms(result.accessMs)}
                {result.writeBytesPerSecond != null && ` · ↑ ${format_speed_mib(result.writeBytesPerSecond)}`}
                {result.readBytesPerSecond != null && ` · ↓ ${format_speed_mib(result.readBytesPerSecond)}`}
              </span>
            )}
      </summary>
      <div className="sync-detail">
        <p className="muted">{TEXT.direct}</p>
        <p className="muted">{TEXT.testShare}</p>
        <div className="grid2">
          <button type="button" disabled={running} onClick={() => void measure(false)}>
            {TEXT.access}
          </button>
          <button type="button" disabled={running} onClick={() => setAsking(true)}>
            {TEXT.speedTest}
          </button>
        </div>
        {asking && !running && (
          <div className="card">
            <p className="confirm">{TEXT.confirm}</p>
            <div className="row-actions">
              <button type="button" onClick={() => void measure(true)}>
                {TEXT.start}
              </button>
              <button type="button" onClick={() => setAsking(false)}>
                {CANCEL}
              </button>
            </div>
          </div>
        )}
        {running && <p role="status">{TEXT.running}</p>}
        {result && (
          <div role="status" className="diag-result">
            <p>
              {TEXT.accessLabel}
              <b>{ms(result.accessMs)}</b>
              {TEXT.median}
            </p>
            {result.writeBytesPerSecond != null && (
              <p>
                {TEXT.write}
                <b>{format_speed_mib(result.writeBytesPerSecond)}</b>
              </p>
            )}
            {result.readBytesPerSecond != null && (
              <p>
                {TEXT.read}
                <b>{format_speed_mib(result.readBytesPerSecond)}</b>
              </p>
            )}
            <p className="muted">
              {TEXT.checkedAt}
              {format_date_time(result.checkedAt)}
              {result.bytes > 0 && TEXT.cleaned}
            </p>
          </div>
        )}
        <p className="muted">{TEXT.caveat}</p>
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </div>
    </details>
  );
}
