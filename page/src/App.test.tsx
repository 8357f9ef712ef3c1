import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { App, face_for_label } from './App';
import { LoadingLine } from './components/LoadingLine';
import { PageTitle } from './components/PageTitle';

describe('face by window label', () => {
  it.each([
    ['panel', 'panel'],
    ['main', 'main'],
    ['', 'main'],
    ['Panel', 'main'],
    ['panel ', 'main'],
    ['settings', 'main'],
  ])('label %j shows the %s face', (label, face) => {
    expect(face_for_label(label)).toBe(face);
    const { container } = render(<App label={label} />);
    expect(container.querySelector(face === 'panel' ? '.panel-page' : '.main-face')).not.toBeNull();
  });
});

describe('shared components', () => {
  it('LoadingLine shows the ring, a blank and its text', () => {
    const { container } = render(
      <>
        <LoadingLine />
        <LoadingLine text="Firmalar yükleniyor…" />
      </>,
    );
    const lines = container.querySelectorAll('p.muted.loading');
    expect([...lines].map((line) => line.textContent)).toEqual([' Yükleniyor…', ' Firmalar yükleniyor…']);
    expect(screen.getAllByRole('progressbar', { name: 'Yükleniyor' })).toHaveLength(2);
  });

  it('PageTitle shows the heading, the hint and the actions only when given', () => {
    const { container, rerender } = render(<PageTitle title="İşler" />);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('İşler');
    expect(container.querySelector('.page-actions')).toBeNull();
    expect(container.querySelector('.muted')).toBeNull();
    rerender(<PageTitle title="İşler" hint="Firma: Ada" actions={<button>Yenile</button>} />);
    expect(container.querySelector('header.page-title .muted')).toHaveTextContent('Firma: Ada');
    expect(container.querySelector('.page-actions')).toContainElement(screen.getByRole('button', { name: 'Yenile' }));
  });
});
