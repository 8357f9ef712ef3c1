import { describe, expect, it } from 'vitest';
import { drive_letter_key } from './drive';

describe('drive_letter_key', () => {
  it.each([
    ['y:', 'Y'],
    ['Y', 'Y'],
    [' y: ', 'Y'],
    ['y::', 'Y'],
    ['Z', 'Z'],
    ['', ''],
    [':y', ':Y'],
  ])('%j reads as %j', (typed, key) => {
    expect(drive_letter_key(typed)).toBe(key);
  });
});
