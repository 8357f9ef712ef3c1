import { describe, expect, it } from 'vitest';
import { act, render } from '@testing-library/react';
import { useRef, useState } from 'react';
import { MORE_BELOW, useMoreBelow } from './scroll';

/** jsdom lays nothing out: the area's measures are set by the test, as a layout would give them. */
function measure(area: HTMLElement, { top, height, content }: { top: number; height: number; content: number }) {
  Object.defineProperty(area, 'scrollTop', { configurable: true, value: top });
  Object.defineProperty(area, 'clientHeight', { configurable: true, value: height });
  Object.defineProperty(area, 'scrollHeight', { configurable: true, value: content });
}

let grow: (n: number) => void = () => undefined;

function Area() {
  const ref = useRef<HTMLDivElement>(null);
  const [lines, setLines] = useState(1);
  grow = setLines;
  useMoreBelow(ref);
  return (
    <div data-testid="area" ref={ref}>
      {Array.from({ length: lines }, (_, i) => (
        <p key={i}>{i}</p>
      ))}
    </div>
  );
}

describe('useMoreBelow', () => {
  it.each([
    ['content below the edge', { top: 0, height: 100, content: 300 }, true],
    ['scrolled part way', { top: 150, height: 100, content: 300 }, true],
    ['scrolled to the end', { top: 200, height: 100, content: 300 }, false],
    ['within a pixel of the end', { top: 199.5, height: 100, content: 300 }, false],
    ['everything in view', { top: 0, height: 300, content: 300 }, false],
  ])('marks an area with %s: %j', async (_, measures, marked) => {
    const { getByTestId } = render(<Area />);
    const area = getByTestId('area');
    measure(area, measures);
    await act(async () => {
      area.dispatchEvent(new Event('scroll'));
    });
    expect(area.hasAttribute(MORE_BELOW)).toBe(marked);
  });

  it('follows content that grows and shrinks without a scroll', async () => {
    const { getByTestId } = render(<Area />);
    const area = getByTestId('area');
    expect(area.hasAttribute(MORE_BELOW)).toBe(false);
    measure(area, { top: 0, height: 100, content: 400 });
    await act(async () => grow(20));
    await act(async () => undefined); // the mutation observer's turn
    expect(area.hasAttribute(MORE_BELOW)).toBe(true);
    measure(area, { top: 0, height: 100, content: 100 });
    await act(async () => grow(1));
    await act(async () => undefined);
    expect(area.hasAttribute(MORE_BELOW)).toBe(false);
  });
});
