import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { note_blocks, ReleaseNotes } from './ReleaseNotes';

describe('note_blocks', () => {
  it.each([
    [
      'headings and items',
      '# Değişiklik notları\n## 1.0\n- a\n- b\n## 0.9\n- c',
      [
        { kind: 'heading', text: '1.0' },
        { kind: 'list', items: ['a', 'b'] },
        { kind: 'heading', text: '0.9' },
        { kind: 'list', items: ['c'] },
      ],
    ],
    ['one list across empty and other lines', '- a\n\nsome text\n- b\n', [{ kind: 'list', items: ['a', 'b'] }]],
    [
      'carriage returns dropped',
      '## 1.0\r\n- a\r\n',
      [
        { kind: 'heading', text: '1.0' },
        { kind: 'list', items: ['a'] },
      ],
    ],
    ['markers need their blank', '##1.0\n-a\n #  x\n-  b', [{ kind: 'list', items: [' b'] }]],
    ['empty text', '', []],
  ])('%s', (_name, text, expected) => {
    expect(note_blocks(text)).toEqual(expected);
  });
});

describe('ReleaseNotes', () => {
  it('shows markup in a note as the text it is', () => {
    const { container } = render(<ReleaseNotes text={'## <b>1.0</b>\n- <img src=x onerror=alert(1)> & co'} />);
    expect(screen.getByRole('heading', { level: 4 }).textContent).toBe('<b>1.0</b>');
    expect(screen.getByRole('listitem').textContent).toBe('<img src=x onerror=alert(1)> & co');
    expect(container.querySelector('img, b')).toBeNull();
  });
});
