import { afterEach, describe, expect, it } from 'vitest';
import { find_new_order } from './orders';
import { fail, install_shell, remove_shell } from '../test/fake-shell';
import { order } from '../test/cases';
import type { Records } from '../shell/commands';

afterEach(remove_shell);

const reply = (tenantId: string, orders = [order({ id: 'a' }), order({ id: 'n', isNew: true })]): Records => ({
  tenantId,
  customers: [],
  orders,
  customersHasMore: false,
  ordersHasMore: false,
});

describe('find_new_order', () => {
  it('asks for the first order page and returns the new order', async () => {
    const shell = install_shell('panel', { read_records: reply('t1') });
    expect((await find_new_order('t1'))?.id).toBe('n');
    expect(shell.calls).toEqual([{ cmd: 'read_records', args: { tenantId: 't1', orderPage: 1 } }]);
  });

  it('gives none without a new order and for a reply about another company', async () => {
    install_shell('panel', { read_records: reply('t1', [order({ id: 'a' })]) });
    expect(await find_new_order('t1')).toBeNull();
    install_shell('panel', { read_records: reply('t2') });
    expect(await find_new_order('t1')).toBeNull();
  });

  it('passes a failure on as its text', async () => {
    install_shell('panel', { read_records: fail('Kayıtlar doğrulanamadı.') });
    await expect(find_new_order('t1')).rejects.toBe('Kayıtlar doğrulanamadı.');
  });
});
