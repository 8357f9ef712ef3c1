import { describe, expect, it } from 'vitest';
import * as format from './format';
import { matches_search } from './text';
import { arrange_orders } from './orders';
import { ARRANGE_CASES, FUNCTION_CASES } from '../test/cases';

const functions = { ...format, matches_search } as unknown as Record<string, (...args: unknown[]) => unknown>;

describe('shared formatting and search functions', () => {
  it.each(FUNCTION_CASES.map((c) => [`${c.fn}(${JSON.stringify(c.args).slice(1, -1)})`, c] as const))(
    '%s',
    (_name, c) => {
      const fn = functions[c.fn];
      expect(fn).toBeTypeOf('function');
      expect(fn!(...c.args)).toEqual(c.expected);
    },
  );

  it('formats a full date and time with the Turkish date order', () => {
    const text = format.format_date_time(new Date(2026, 10, 5, 14, 7, 9));
    expect(text).toMatch(/^05\.11\.2026 14:07:09$/);
    expect(format.format_date_time('not a time')).toBe('not a time');
  });

  it('takes today from the UTC calendar', () => {
    expect(format.utc_today(new Date('2026-03-10T23:30:00-05:00'))).toBe('2026-03-11');
  });
});

describe('arrange_orders', () => {
  it.each(ARRANGE_CASES.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(arrange_orders(c.orders, c.archive).map((o) => o.id)).toEqual(c.expectedIds);
  });
});
