import { invoke, type OrderRecord } from '../shell/commands';
import { NO_VALUE, format_date, format_money, is_overdue } from '../lib/format';
import { TransferStatusBox } from './TransferStatusBox';
import type { PanelState } from './types';

const TEXT = {
  status: 'Durum: ',
  delivery: 'Teslim: ',
  responsible: 'Sorumlu: ',
  balanceTitle: 'MÜŞTERİ TOPLAM BORCU',
  driveOk: ': BAĞLI – AKTİF İŞLE EŞLEŞİYOR',
  driveBad: ': AKTİF İŞLE EŞLEŞMİYOR',
  noDrive: 'SÜRÜCÜ BAĞLI DEĞİL',
  driveNote: '"İş Değiştir" ile işi yeniden seçerek sürücüyü bağlayabilirsiniz.',
  manage: 'İŞ YÖNETİMİ ',
  showAll: 'Tümünü göster',
  newJob: '＋  YENİ İŞ',
  newJobTip: "Paltrex'ta yeni iş",
  noLinkTip: "Adres Paltrex'tan gelmedi",
  newOrderTip: 'Son 10 dakikada açtığınız en yeni sipariş',
  newOrderLead: '⚡ Yeni işi aktif yap ',
  newTag: 'Yeni',
  finance: 'FİNANS VE ARŞİV',
  moveDownloads: '⤓  İndirilenleri aktif işe taşı',
  recordsNote: 'Paltrex özet bilgisi henüz gelmiyor; eksik alanlar "—" ve Paltrex düğmeleri kapalı.',
};

export type LinkKind = 'newOrder' | 'orderDetail' | 'statusChange' | 'collection';

export interface JobViewProps {
  state: PanelState & { job: NonNullable<PanelState['job']> };
  newOrder: OrderRecord | null;
  onLink: (kind: LinkKind) => void;
  onFolder: () => void;
  onPick: (order: OrderRecord) => void;
  onView: (view: 'jobs' | 'archive' | 'downloads') => void;
}

function text_or_none(value: string | null | undefined): string {
  return value ? value : NO_VALUE;
}

/** A button of the symbol rows: a bronze symbol above its label. */
function Tile({ symbol, label, disabled, onClick }: { symbol: string; label: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button type="button" disabled={disabled} onClick={onClick}>
      <span className="sym" aria-hidden="true">
        {symbol}
      </span>
      <span>{label}</span>
    </button>
  );
}

/** The active job at a glance, with its drive, its transfers and its actions. */
export function JobView({ state, newOrder, onLink, onFolder, onPick, onView }: JobViewProps) {
  const { job, info, drive } = state;
  const links = info?.links ?? null;
  const date = info?.plannedDeliveryDate ?? null;
  const late = is_overdue(date);

  let driveText = TEXT.noDrive;
  if (drive.letter) driveText = drive.letter + (drive.matches ? TEXT.driveOk : TEXT.driveBad);

  return (
    <div className="job-view">
      <div className="card identity">
        <div className="job-no">{info?.orderNumber || job.orderNumber}</div>
        <div className="customer">{info?.customerName || job.customerName}</div>
        <div className="muted">{text_or_none(info?.itemSummary)}</div>
      </div>

      <div className="card row">
        <span>
          {TEXT.status}
          <b>{text_or_none(info?.status)}</b>
        </span>
        <span className={late ? 'late' : undefined}>
          {TEXT.delivery}
          <b>{format_date(date)}</b>
        </span>
        <span className="full">
          {TEXT.responsible}
          <b>{text_or_none(info?.responsible)}</b>
        </span>
      </div>

      <div className="card balance">
        <div className="balance-title">{TEXT.balanceTitle}</div>
        <div className="balance-value">
          {info?.financeHidden ? NO_VALUE : format_money(info?.customerBalance, info?.currency)}
        </div>
      </div>

      <div className={drive.matches ? 'drive ok' : 'drive bad'}>{driveText}</div>
      {!drive.matches && drive.problem && (
        <p className="error" role="alert">
          {drive.problem}
        </p>
      )}
      {!drive.letter && !drive.problem && <p className="note">{TEXT.driveNote}</p>}

      <TransferStatusBox
        key={`${job.tenantId}\n${job.jobId}\n${job.mode}`}
        tenantId={job.tenantId}
        jobId={job.jobId}
        mode={job.mode}
      />

      <div className="group-title title-row">
        {TEXT.manage}
        <button type="button" className="link" onClick={() => invoke('open_jobs').catch(() => undefined)}>
          {TEXT.showAll}
        </button>
      </div>
      <button
        type="button"
        className="wide primary"
        disabled={!links?.newOrder}
        title={links?.newOrder ? TEXT.newJobTip : TEXT.noLinkTip}
        onClick={() => onLink('newOrder')}
      >
        {TEXT.newJob}
      </button>
      {newOrder && newOrder.id !== job.jobId && (
        <button type="button" className="wide" title={TEXT.newOrderTip} onClick={() => onPick(newOrder)}>
          {TEXT.newOrderLead}
          <span className="new-tag">{TEXT.newTag}</span> {newOrder.orderNumber} · {newOrder.customerName}
        </button>
      )}
      <div className="grid4">
        <Tile symbol="▣" label="Klasör" onClick={onFolder} />
        <Tile symbol="✎" label="Düzenle" disabled={!links?.orderDetail} onClick={() => onLink('orderDetail')} />
        <Tile symbol="↻" label="Durum" disabled={!links?.statusChange} onClick={() => onLink('statusChange')} />
        <Tile symbol="⇄" label="İş Değiştir" onClick={() => onView('jobs')} />
      </div>
      <div className="group-title">{TEXT.finance}</div>
      <div className="grid2">
        <Tile symbol="₺" label="Tahsilat" disabled={!links?.collection} onClick={() => onLink('collection')} />
        <Tile symbol="▤" label="Arşivde ara" onClick={() => onView('archive')} />
      </div>
      <button type="button" className="wide secondary-btn" onClick={() => onView('downloads')}>
        {TEXT.moveDownloads}
      </button>
      {job.notice && (
        <p className="note" role="status">
          {job.notice}
        </p>
      )}
      {info?.source === 'records' && <p className="note">{TEXT.recordsNote}</p>}
    </div>
  );
}
