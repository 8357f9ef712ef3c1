import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { CUSTOMER_PAGE_LIMIT, JobPicker, SWITCH_WARNING } from './JobPicker';
import { fail, install_shell, remove_shell } from '../test/fake-shell';
import type { ArgsOf, Records } from '../shell/commands';
import { customer_pages, records_reply, type FakeRecords } from '../test/records';
import { order } from '../test/cases';

afterEach(() => {
  cleanup();
  remove_shell();
});

function rows(): string[] {
  return [...document.querySelectorAll('.pick-row')].map((row) => row.textContent ?? '');
}

type Override = (args: ArgsOf<'read_records'>) => Records | ReturnType<typeof fail> | Promise<Records> | undefined;

function serve(data: FakeRecords, override?: Override) {
  return install_shell('main', {
    read_records: (args) => override?.(args) ?? records_reply(data, args),
  });
}

describe('JobPicker', () => {
  it('appends further pages, keeping the first copy of a repeated order', async () => {
    const first = order({ id: 'o1', orderNumber: '1001', customerName: 'Ada Ltd', plannedDeliveryDate: '2026-11-05' });
    const repeated = { ...first, customerName: 'Ada Ltd (again)' };
    const shell = serve({
      tenantId: 't1',
      orderPages: [[first], [repeated, order({ id: 'o2', orderNumber: '1002', customerName: 'Bora' })]],
      customerPages: [[]],
    });
    render(<JobPicker tenantId="t1" title="AKTİF İŞ SEÇİN" />);
    await screen.findByText('1001');
    expect(rows()).toEqual(['1001Ada Ltd05.11.2026']);

    fireEvent.click(screen.getByRole('button', { name: 'Daha fazla iş yükle' }));
    await screen.findByText('1002');
    expect(rows()).toEqual(['1001Ada Ltd05.11.2026', '1002Bora—']);
    expect(screen.queryByText('Daha fazla iş yükle')).toBeNull();
    expect(shell.calls.map((c) => c.args)).toEqual([
      { tenantId: 't1', orderPage: 1 },
      { tenantId: 't1', orderPage: 2 },
    ]);
  });

  it('changes nothing for a reply about another company, and asks for the same page again', async () => {
    let foreign = true;
    const shell = serve(
      {
        tenantId: 't1',
        orderPages: [[order({ id: 'a', orderNumber: '1' })], [order({ id: 'b', orderNumber: '2' })]],
        customerPages: [[]],
      },
      (args) => {
        if (args.orderPage === 2 && foreign) {
          foreign = false;
          return {
            tenantId: 't2',
            customers: [],
            orders: [order({ id: 'z', orderNumber: '99' })],
            customersHasMore: false,
            ordersHasMore: false,
          };
        }
        return undefined;
      },
    );
    render(<JobPicker tenantId="t1" title="T" />);
    await screen.findByText('1');
    fireEvent.click(screen.getByRole('button', { name: 'Daha fazla iş yükle' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Daha fazla iş yükle' })).toBeEnabled());
    expect(rows()).toEqual(['1Müşteri a—']);
    fireEvent.click(screen.getByRole('button', { name: 'Daha fazla iş yükle' }));
    await screen.findByText('2');
    expect(shell.calls.map((c) => c.args.orderPage)).toEqual([1, 2, 2]);
  });

  it('reads customer codes for the archive search up to the page limit', async () => {
    const shell = serve({
      tenantId: 't1',
      orderPages: [
        [order({ id: 'o', orderNumber: '7', customerId: 'cust-30', customerName: 'Otuz', status: 'Completed' })],
      ],
      customerPages: customer_pages(40),
    });
    render(<JobPicker tenantId="t1" title="ARŞİVDE ARA" completedOnly />);
    await screen.findByText('7');
    await waitFor(() => expect(shell.calls).toHaveLength(CUSTOMER_PAGE_LIMIT));
    await act(async () => {});
    expect(shell.calls.slice(1).map((c) => c.args)).toEqual(
      Array.from({ length: 29 }, (_, i) => ({ tenantId: 't1', customerPage: i + 2 })),
    );
    // The code of the customer on page 30 is searchable.
    fireEvent.change(screen.getByPlaceholderText('İş no, müşteri adı veya kodu ara…'), { target: { value: 'k30' } });
    expect(rows()).toEqual(['7Otuz—']);
    fireEvent.change(screen.getByPlaceholderText('İş no, müşteri adı veya kodu ara…'), { target: { value: 'K31' } });
    expect(rows()).toEqual([]);
    expect(screen.getByText('Eşleşen tamamlanmış iş yok.')).toBeInTheDocument();
  });

  it.each([
    [
      'a reply about another company',
      () => records_reply({ tenantId: 't2', orderPages: [], customerPages: customer_pages(5) }, { customerPage: 3 }),
    ],
    ['a failure', () => fail('Kayıtlar doğrulanamadı.')],
  ])('ends the customer codes quietly at %s', async (_name, third) => {
    const shell = serve(
      {
        tenantId: 't1',
        orderPages: [[order({ id: 'o', orderNumber: '7', customerId: 'cust-3', status: 'Completed' })]],
        customerPages: customer_pages(5),
      },
      (args) => (args.customerPage === 3 ? third() : undefined),
    );
    render(<JobPicker tenantId="t1" title="T" completedOnly />);
    await screen.findByText('7');
    await waitFor(() => expect(shell.calls).toHaveLength(3));
    await act(async () => {});
    expect(shell.calls).toHaveLength(3);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'K3' } });
    expect(rows()).toEqual([]);
  });

  it('ignores customer codes outside the archive and searches the Turkish way', async () => {
    serve({
      tenantId: 't1',
      orderPages: [
        [
          order({ id: 'a', orderNumber: '10', customerId: 'cust-1', customerName: 'istanbul kırtasiye' }),
          order({ id: 'b', orderNumber: '11', customerName: 'Iğdır Yapı' }),
        ],
        [],
      ],
      customerPages: customer_pages(1),
    });
    render(<JobPicker tenantId="t1" title="T" />);
    await screen.findByText('10');
    const search = screen.getByPlaceholderText('İş no veya müşteri ara…');
    expect(search).toHaveFocus();
    fireEvent.change(search, { target: { value: 'İSTANBUL' } });
    expect(rows()).toEqual(['10istanbul kırtasiye—']);
    fireEvent.change(search, { target: { value: 'IĞDIR' } });
    expect(rows()).toEqual(['11Iğdır Yapı—']);
    fireEvent.change(search, { target: { value: 'K1' } });
    expect(rows()).toEqual([]);
    expect(screen.getByText('Eşleşen iş yok (daha fazla iş yükleyip tekrar arayın).')).toBeInTheDocument();
  });

  it('marks the chosen and the active job, warns before a switch and reports the click', async () => {
    serve({
      tenantId: 't1',
      orderPages: [
        [
          order({ id: 'act', orderNumber: '1' }),
          order({ id: 'sel', orderNumber: '2' }),
          order({ id: 'new', orderNumber: '3', isNew: true }),
        ],
      ],
      customerPages: [[]],
    });
    const onPick = vi.fn();
    const onSelect = vi.fn();
    const onCancel = vi.fn();
    render(
      <JobPicker
        tenantId="t1"
        title="İŞ DEĞİŞTİR"
        activeId="act"
        selectedId="sel"
        notice="Aktif iş artık kullanılamıyor: Bu sipariş iptal edilmiş."
        onPick={onPick}
        onSelect={onSelect}
        onCancel={onCancel}
      />,
    );
    await screen.findByText('3');
    expect(rows()).toEqual(['3 YeniMüşteri new—', '1Müşteri act—', '2Müşteri sel—']);
    expect(screen.getByText(SWITCH_WARNING)).toHaveClass('warn');
    expect(screen.getByRole('alert')).toHaveTextContent('Aktif iş artık kullanılamıyor: Bu sipariş iptal edilmiş.');
    const [fresh, active, chosen] = [...document.querySelectorAll<HTMLButtonElement>('.pick-row')];
    expect(active).toBeDisabled();
    expect(chosen).toHaveClass('on');
    // The blank belongs to the tag, so it sits inside the bronze label.
    expect(fresh!.querySelector('.new-tag')?.textContent).toBe(' Yeni');
    fireEvent.click(fresh!);
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ id: 'new' }));
    expect(onPick).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Vazgeç' }));
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it('shows the loading row, then a failure text unchanged', async () => {
    const shell = install_shell('main');
    const held = shell.hold('read_records');
    render(<JobPicker tenantId="t1" title="T" completedOnly activeId="x" />);
    expect(screen.getByText('İşler yükleniyor…')).toBeInTheDocument();
    expect(screen.queryByText(SWITCH_WARNING)).toBeNull();
    await act(async () => held[0]!.fail('Bu firmanın kayıtlarına erişim izniniz bulunmuyor.'));
    expect(screen.getByRole('alert')).toHaveTextContent('Bu firmanın kayıtlarına erişim izniniz bulunmuyor.');
    expect(screen.getByText('Eşleşen tamamlanmış iş yok.')).toBeInTheDocument();
  });

  it('starts over for another company and drops the old company’s late answer', async () => {
    const pending: ((value: Records) => void)[] = [];
    install_shell('main', {
      read_records: (args) =>
        args.tenantId === 't1'
          ? new Promise<Records>((resolve) => pending.push(resolve))
          : records_reply(
              { tenantId: 't2', orderPages: [[order({ id: 'b', orderNumber: '200' })]], customerPages: [[]] },
              args,
            ),
    });
    const view = render(<JobPicker tenantId="t1" title="T" />);
    view.rerender(<JobPicker tenantId="t2" title="T" />);
    await screen.findByText('200');
    await act(async () =>
      pending[0]!({
        tenantId: 't1',
        customers: [],
        orders: [order({ id: 'a', orderNumber: '100' })],
        customersHasMore: false,
        ordersHasMore: true,
      }),
    );
    expect(rows()).toEqual(['200Müşteri b—']);
    expect(screen.queryByText('Daha fazla iş yükle')).toBeNull();
  });
});
