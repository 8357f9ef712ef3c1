// A scripted stand-in for the commands the panel calls, answered from plain
// records that each test sets up, with every call recorded and any command's
// answers held back on request.
import type { Handler } from './chromium';

export const TENANT = '6f1c2a4e-0000-4000-8000-00000000aaaa';
export const JOB = '0b7e9d52-1111-4111-8111-000000000001';
export const OTHER_JOB = '0b7e9d52-1111-4111-8111-000000000002';

export type Json = Record<string, unknown>;

export function panel_state(fields: Json = {}): Json {
  return {
    companyName: 'Ada Baskı A.Ş.',
    storageMode: 'tolvu',
    networkRoot: '',
    job: {
      tenantId: TENANT,
      jobId: JOB,
      orderNumber: '1042',
      customerName: 'Yılmaz Ltd',
      mode: 'tolvu',
      notice: null,
    },
    info: order_info(),
    drive: { letter: 'Y', matches: true, problem: null },
    tenantId: TENANT,
    unavailable: null,
    offline: false,
    openPicker: false,
    ...fields,
  };
}

export function order_info(fields: Json = {}): Json {
  return {
    orderNumber: '1042',
    customerName: 'Yılmaz Ltd',
    itemSummary: '500 adet broşür',
    status: 'Processing',
    plannedDeliveryDate: '2099-11-05',
    responsible: 'Ayşe Kaya',
    customerBalance: 1234.5,
    currency: 'TRY',
    financeHidden: false,
    links: {
      newOrder: 'https://app.example/orders/new',
      orderDetail: 'https://app.example/orders/1042',
      statusChange: 'https://app.example/orders/1042/status',
      collection: 'https://app.example/collect/1042',
    },
    source: 'summary',
    ...fields,
  };
}

export function sync_status(fields: Json = {}): Json {
  return {
    phase: 'idle',
    scanning: false,
    watching: true,
    drained: true,
    requestedScan: 1,
    completedScan: 1,
    downloadTotal: 0,
    downloadDone: 0,
    currentFile: null,
    currentBytes: 0,
    transferredBytes: 0,
    uploading: null,
    pending: [],
    conflicts: [],
    errors: [],
    localDeleted: [],
    remoteDeleted: [],
    localCount: 0,
    remoteCount: 0,
    matched: 0,
    lastSync: null,
    problem: null,
    ...fields,
  };
}

export function sync_view(status: Json = {}, fields: Json = {}): Json {
  return {
    tenantId: TENANT,
    jobId: JOB,
    folder: '/cache/1042',
    notice: null,
    mode: 'tolvu',
    drive: 'Y',
    status: sync_status(status),
    paused: false,
    ...fields,
  };
}

export function background_job(jobId: string, orderNumber: string, status: Json = {}, fields: Json = {}): Json {
  return { tenantId: TENANT, jobId, orderNumber, paused: false, status: sync_status(status), ...fields };
}

export function order(id: string, orderNumber: string, customerName: string, fields: Json = {}): Json {
  return {
    id,
    customerId: `c-${id}`,
    orderNumber,
    customerName,
    status: 'Processing',
    plannedDeliveryDate: null,
    isNew: false,
    ...fields,
  };
}

type Answer = (args: Json) => unknown;

interface Held {
  cmd: string;
  release: () => void;
}

/**
 * Answers every command from `answers`: a function's value, or what it throws
 * as the failure text. A command without an answer fails with a text that
 * names it, so an unexpected call shows up in the page.
 */
export class FakeService {
  answers: Record<string, Answer> = {};
  calls: { cmd: string; args: Json }[] = [];
  inFlight = new Map<string, number>();
  maxInFlight = new Map<string, number>();
  private holding = new Set<string>();
  private held: Held[] = [];

  constructor(answers: Record<string, Answer> = {}) {
    this.answers = {
      panel_state: () => panel_state(),
      read_records: (args) => ({
        tenantId: args.tenantId,
        customers: [],
        orders: [],
        customersHasMore: false,
        ordersHasMore: false,
      }),
      sync_status: () => sync_view(),
      background_sync_status: () => [],
      panel_hide: () => null,
      open_settings: () => null,
      open_jobs: () => null,
      ...answers,
    };
  }

  set(cmd: string, answer: Answer): this {
    this.answers[cmd] = answer;
    return this;
  }

  /** Holds back the answers of `cmd` until `release(cmd)`. */
  hold(cmd: string): void {
    this.holding.add(cmd);
  }

  release(cmd: string): void {
    this.holding.delete(cmd);
    const now = this.held.filter((h) => h.cmd === cmd);
    this.held = this.held.filter((h) => h.cmd !== cmd);
    for (const h of now) h.release();
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  args(cmd: string): Json[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  /** Calls that are neither answered nor held back. */
  get busy(): number {
    let n = 0;
    for (const [cmd, count] of this.inFlight) if (!this.holding.has(cmd)) n += count;
    return n;
  }

  handler: Handler = async (cmd, args) => {
    this.calls.push({ cmd, args });
    const now = (this.inFlight.get(cmd) ?? 0) + 1;
    this.inFlight.set(cmd, now);
    this.maxInFlight.set(cmd, Math.max(now, this.maxInFlight.get(cmd) ?? 0));
    try {
      if (this.holding.has(cmd)) await new Promise<void>((release) => this.held.push({ cmd, release }));
      const answer = this.answers[cmd];
      if (!answer) throw `unexpected command ${cmd}`;
      return await answer(args);
    } finally {
      this.inFlight.set(cmd, (this.inFlight.get(cmd) ?? 1) - 1);
    }
  };
}
