// The stylesheet is appended to by many hands and merged often; a rule left open
// there does not fail the build: browsers read everything after it as nested
// inside it, and whole screens lose their styles without a word.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

/** Where a rule opens inside another rule (at-rules such as @media may hold rules). */
function nested_rules(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, (comment) => comment.replace(/[^\n]/g, ' '));
  const open: { atRule: boolean }[] = [];
  const found: string[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (c === '{') {
      const selector = text.slice(start, i).trim();
      const outer = open[open.length - 1];
      if (outer && !outer.atRule) {
        found.push(`line ${text.slice(0, i).split('\n').length}: ${selector}`);
      }
      open.push({ atRule: selector.startsWith('@') });
      start = i + 1;
    } else if (c === '}') {
      open.pop();
      start = i + 1;
    } else if (c === ';') {
      start = i + 1;
    }
  }
  if (open.length > 0) found.push(`${open.length} rule(s) still open at the end`);
  return found;
}

describe('the stylesheet', () => {
  it('closes every rule before the next one opens', () => {
    const css = readFileSync(resolve(import.meta.dirname, '../../src/styles.css'), 'utf8');
    expect(nested_rules(css)).toEqual([]);
  });

  it.each([
    [
      'a rule left open',
      '.a {\n  color: red;\n\n/* b */\n.b {\n  color: blue;\n}\n',
      ['line 5: .b', '1 rule(s) still open at the end'],
    ],
    ['rules inside @media', '@media (max-width: 10px) {\n  .a {\n    color: red;\n  }\n}\n', []],
    ['a brace inside a comment', '/* { */\n.a {\n  color: red;\n}\n', []],
  ])('finds %s', (_, css, expected) => {
    expect(nested_rules(css)).toEqual(expected);
  });
});
