// Compiled with the page (tsc) and by tests/unit/replies.test.ts: each statement marked as an
// expected type error states a reply or event of the wrong shape, which must not compile; an
// unused mark is itself an error, so a fake that accepted the wrong shape would fail the build.
import { fail, install_shell } from './fake-shell';

export function wrong_shapes(): void {
  const shell = install_shell('main', {
    select_company: { tenantId: 't1', tenantName: 'Ada' },
    setup_state: { stage: 'ready', company: null, job: null, unavailable: null, remembered: null, shareProblem: null },
    read_records: (args) => ({
      tenantId: args.tenantId,
      customers: [],
      orders: [],
      customersHasMore: false,
      ordersHasMore: false,
    }),
    sign_out: fail('Çıkış yapılamadı.'),
    quit_app: 0,
  });

  // @ts-expect-error a member renamed
  shell.reply('select_company', { tenantId: 't1', tenant_name: 'Ada' });
  // @ts-expect-error a member missing
  shell.reply('mount_drive', { mounted: true, letter: 'Y', message: 'Y: sürücüsü bağlandı.' });
  // @ts-expect-error a member of the wrong kind
  shell.reply('archive_open', { folder: 'C:\\iş', downloaded: '3', note: null });
  // @ts-expect-error null where the reply has no null
  shell.reply('auth_status', null);
  shell.reply('setup_state', {
    // @ts-expect-error a text outside the listed words
    stage: 'done',
    company: null,
    job: null,
    unavailable: null,
    remembered: null,
    shareProblem: null,
  });
  // @ts-expect-error a command that answers nothing given a value
  shell.reply('open_jobs', true);
  shell.reply('read_records', (args) =>
    // @ts-expect-error an argument the command does not take
    args.page === 1
      ? fail('x')
      : { tenantId: 't', customers: [], orders: [], customersHasMore: false, ordersHasMore: false },
  );
  install_shell('panel', {
    // @ts-expect-error a command that does not exist
    panel_status: null,
  });
  // @ts-expect-error an event payload member renamed
  shell.send('archive-progress', { done: 1, total: 2, path: 'a.pdf' });
  // @ts-expect-error an event payload of the wrong kind
  shell.send('tray-quit', '3');
  // @ts-expect-error an event that does not exist
  shell.send('panel-close');
}
