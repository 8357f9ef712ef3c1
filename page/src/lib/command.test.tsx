import { afterEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { useCommand, type Keep } from './command';
import { install_shell, remove_shell } from '../test/fake-shell';
import type { SetupStateView } from '../shell/commands';

afterEach(remove_shell);

const setup = (stage: SetupStateView['stage']): SetupStateView => ({
  stage,
  company: null,
  job: null,
  unavailable: null,
  remembered: null,
  shareProblem: null,
});

// Shows the stage of the last answer it kept, and counts the answers it got.
function Stage({ answers }: { answers: string[] }) {
  const read = useCommand('setup_state');
  const [text, setText] = useState('');
  const ask = async () => {
    const answer = await read();
    answers.push(answer.ok ? answer.value.stage : answer.error);
    setText(answer.ok ? answer.value.stage : answer.error);
  };
  useEffect(() => {
    void ask();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <button type="button" onClick={() => void ask()}>
      {text || 'none'}
    </button>
  );
}

describe('useCommand', () => {
  it('keeps only the answer of the newest call, whatever order they arrive in', async () => {
    const shell = install_shell('main');
    const held = shell.hold('setup_state');
    const answers: string[] = [];
    render(<Stage answers={answers} />);
    fireEvent.click(screen.getByRole('button', { name: 'none' }));
    expect(held).toHaveLength(2);
    // The newer call answers first; the older one's late answer must not replace it.
    await act(async () => held[1]!.resolve(setup('company')));
    await act(async () => held[0]!.resolve(setup('login')));
    expect(answers).toEqual(['company']);
    expect(screen.getByRole('button')).toHaveTextContent('company');
  });

  it('drops an answer or a failure that arrives after the component went away', async () => {
    const shell = install_shell('main');
    const held = shell.hold('setup_state');
    const answers: string[] = [];
    const first = render(<Stage answers={answers} />);
    first.unmount();
    const second = render(<Stage answers={answers} />);
    second.unmount();
    await act(async () => {
      held[0]!.resolve(setup('ready'));
      held[1]!.fail('Önce giriş yapın.');
    });
    expect(answers).toEqual([]);
  });

  it('gives a failure as its text and answers every call of a shown component', async () => {
    const shell = install_shell('main', { setup_state: setup('job') });
    const answers: string[] = [];
    render(<Stage answers={answers} />);
    await screen.findByRole('button', { name: 'job' });
    shell.fail('setup_state', 'Kurulum durumu okunamadı.');
    fireEvent.click(screen.getByRole('button'));
    await screen.findByRole('button', { name: 'Kurulum durumu okunamadı.' });
    expect(answers).toEqual(['job', 'Kurulum durumu okunamadı.']);
  });
});

// Asks for the stage on each click and keeps every answer it is given.
function Asker({ keep, answers }: { keep: Keep; answers: string[] }) {
  const read = useCommand('setup_state', keep);
  const ask = async () => {
    const answer = await read();
    answers.push(answer.ok ? answer.value.stage : answer.error);
  };
  return (
    <button type="button" onClick={() => void ask()}>
      ask
    </button>
  );
}

describe('useCommand keeping', () => {
  it.each<[Keep, string[], string[]]>([
    ['latest', ['company'], []],
    ['shown', ['company', 'login'], []],
    ['always', ['company', 'login'], ['ready']],
  ])('"%s" lets through these answers, then these after the component went away', async (keep, shown, gone) => {
    const shell = install_shell('main');
    const held = shell.hold('setup_state');
    const answers: string[] = [];
    const view = render(<Asker keep={keep} answers={answers} />);
    fireEvent.click(screen.getByRole('button'));
    fireEvent.click(screen.getByRole('button'));
    // The newer one answers first, then the older one.
    await act(async () => held[1]!.resolve(setup('company')));
    await act(async () => held[0]!.resolve(setup('login')));
    expect(answers).toEqual(shown);
    // The newest call of all answers once the component is gone.
    fireEvent.click(screen.getByRole('button'));
    view.unmount();
    await act(async () => held[2]!.resolve(setup('ready')));
    expect(answers).toEqual([...shown, ...gone]);
  });
});
