import type { OrderRecord, PanelState } from '../shell/commands';
import { useCommand } from '../lib/command';
import { ErrorLine } from '../components/ErrorLine';
import { NO_VALUE, format_date, format_money, is_overdue } from '../lib/format';
import { TransferStatusBox } from './TransferStatusBox';
import { T } from './JobView.texts';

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
function Tile({
  symbol,
  label,
  disabled,
  onClick,
}: {
  symbol: string;
  label: string;
  disabled?: boolean;
  onClick: () => void;
}) {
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
  const openJobs = useCommand('open_jobs');
  const links = info?.links ?? null;
  const date = info?.plannedDeliveryDate ?? null;
  const late = is_overdue(date);

  let driveText: string = T.noDrive;
  if (drive.letter) driveText = drive.matches ? T.driveOk(drive.letter) : T.driveBad(drive.letter);

  return (
    <div className="job-view">
      <div className="card identity">
        <div className="job-no">{info?.orderNumber || job.orderNumber}</div>
        <div className="customer">{info?.customerName || job.customerName}</div>
        <div className="muted">{text_or_none(info?.itemSummary)}</div>
      </div>

      <div className="card row">
        <span>{T.status(<b>{text_or_none(info?.status)}</b>)}</span>
        <span className={late ? 'late' : undefined}>{T.delivery(<b>{format_date(date)}</b>)}</span>
        <span className="full">{T.responsible(<b>{text_or_none(info?.responsible)}</b>)}</span>
      </div>

      <div className="card balance">
        <div className="balance-title">{T.balanceTitle}</div>
        <div className="balance-value">
          {info?.financeHidden ? NO_VALUE : format_money(info?.customerBalance, info?.currency)}
        </div>
      </div>

      <div className={drive.matches ? 'drive ok' : 'drive bad'}>{driveText}</div>
      {!drive.matches && <ErrorLine text={drive.problem} className="error" />}
      {!drive.letter && !drive.problem && <p className="note">{T.driveNote}</p>}

      <TransferStatusBox
        key={`${job.tenantId}\n${job.jobId}\n${job.mode}`}
        tenantId={job.tenantId}
        jobId={job.jobId}
        mode={job.mode}
      />

      <div className="group-title title-row">
        {T.manage}{' '}
        <button type="button" className="link" onClick={() => void openJobs()}>
          {T.showAll}
        </button>
      </div>
      <button
        type="button"
        className="wide primary"
        disabled={!links?.newOrder}
        title={links?.newOrder ? T.newJobTip : T.noLinkTip}
        onClick={() => onLink('newOrder')}
      >
        {T.newJob}
      </button>
      {newOrder && newOrder.id !== job.jobId && (
        <button type="button" className="wide" title={T.newOrderTip} onClick={() => onPick(newOrder)}>
          {T.newOrder(<span className="new-tag">{T.newTag}</span>, newOrder.orderNumber, newOrder.customerName)}
        </button>
      )}
      <div className="grid4">
        <Tile symbol="▣" label={T.folder} onClick={onFolder} />
        <Tile symbol="✎" label={T.edit} disabled={!links?.orderDetail} onClick={() => onLink('orderDetail')} />
        <Tile
          symbol="↻"
          label={T.statusChange}
          disabled={!links?.statusChange}
          onClick={() => onLink('statusChange')}
        />
        <Tile symbol="⇄" label={T.switchJob} onClick={() => onView('jobs')} />
      </div>
      <div className="group-title">{T.finance}</div>
      <div className="grid2">
        <Tile symbol="₺" label={T.collection} disabled={!links?.collection} onClick={() => onLink('collection')} />
        <Tile symbol="▤" label={T.archive} onClick={() => onView('archive')} />
      </div>
      <button type="button" className="wide secondary-btn" onClick={() => onView('downloads')}>
        {T.moveDownloads}
      </button>
      {job.notice && (
        <p className="note" role="status">
          {job.notice}
        </p>
      )}
      {info?.source === 'records' && <p className="note">{T.recordsNote}</p>}
    </div>
  );
}
