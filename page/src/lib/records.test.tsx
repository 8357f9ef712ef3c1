import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Records } from '../shell/commands';
import { order } from '../test/cases';
import { install_shell, remove_shell, type HeldCall } from '../test/fake-shell';
import { useRecordPages, type RecordPages } from './records';

function reply(tenantId: string, ids: string[], more = false): Records {
  return {
    tenantId,
    customers: [],
    orders: ids.map((id) => order({ id })),
    customersHasMore: false,
    ordersHasMore: more,
  };
}

/** A bridge whose read_records answers wait until the test resolves them, in any order. */
function deferred_reads(): HeldCall<'read_records'>[] {
  return install_shell('main').hold('read_records');
}

let loader: RecordPages;
function Probe({ tenantId, keepFailure = false }: { tenantId: string; keepFailure?: boolean }) {
  loader = useRecordPages(tenantId, { keepFailure });
  return null;
}

afterEach(remove_shell);

describe('useRecordPages', () => {
  it('drops the answer of a load that a reload replaced', async () => {
    const waiting = deferred_reads();
    render(<Probe tenantId="t1" />);
    act(() => loader.reload());
    expect(waiting.length).toBe(2);
    await act(async () => waiting[1]!.resolve(reply('t1', ['new'])));
    await act(async () => waiting[0]!.resolve(reply('t1', ['old'])));
    expect(loader.orders.map((o) => o.id)).toEqual(['new']);
    expect(loader.loading).toBe(false);
  });

  it('drops a further page asked for before a reload, and forgets that it was extending', async () => {
    const waiting = deferred_reads();
    render(<Probe tenantId="t1" />);
    await act(async () => waiting[0]!.resolve(reply('t1', ['a'], true)));
    act(() => loader.loadMore('orders'));
    expect(loader.extending).toBe('orders');
    act(() => loader.reload());
    await act(async () => waiting[1]!.resolve(reply('t1', ['stale'])));
    await act(async () => waiting[2]!.resolve(reply('t1', ['b'], true)));
    expect(loader.orders.map((o) => o.id)).toEqual(['b']);
    expect(loader.extending).toBeNull();
    expect(waiting.map((w) => w.args)).toEqual([
      { tenantId: 't1' },
      { tenantId: 't1', orderPage: 2 },
      { tenantId: 't1' },
    ]);
  });

  it('starts from page 1 of the new company when the company changes', async () => {
    const waiting = deferred_reads();
    const { rerender } = render(<Probe tenantId="t1" />);
    await act(async () => waiting[0]!.resolve(reply('t1', ['a'])));
    rerender(<Probe tenantId="t2" />);
    expect(loader.orders).toEqual([]);
    expect(loader.loading).toBe(true);
    await act(async () => waiting[1]!.resolve(reply('t1', ['late'])));
    expect(loader.orders).toEqual([]);
    expect(waiting[1]!.args).toEqual({ tenantId: 't2' });
  });

  it.each([
    [false, ''],
    [true, 'Kayıtlar doğrulanamadı.'],
  ])(
    'keeping failures %s: after a failed further page and a good one the failure is "%s"',
    async (keepFailure, left) => {
      const waiting = deferred_reads();
      render(<Probe tenantId="t1" keepFailure={keepFailure} />);
      await act(async () => waiting[0]!.resolve(reply('t1', ['a'], true)));
      act(() => loader.loadMore('orders'));
      await act(async () => waiting[1]!.fail('Kayıtlar doğrulanamadı.'));
      expect(loader.failure).toBe('Kayıtlar doğrulanamadı.');
      act(() => loader.loadMore('orders'));
      await act(async () => waiting[2]!.resolve(reply('t1', ['b'])));
      expect(loader.orders.map((o) => o.id)).toEqual(['a', 'b']);
      expect(loader.failure).toBe(left);
    },
  );
});
