// @vitest-environment node
// Every character the page itself can show must have a glyph on this computer: a symbol such as
// "＋", "ⓘ" or "📁" that no installed font has is drawn as an empty box. This lists each
// character beyond ASCII in the page's texts (string and template literals and JSX text of the
// shipped sources, comments left out), its stylesheet and its document, and asks fontconfig
// for a font that has it (what `fc-list ':charset=<hex>'` answers, for all characters at once).
// scripts/setup installs the fonts; a new symbol without one fails here.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const PAGE = resolve(import.meta.dirname, '../..');

/** The shipped sources: everything under src/ but tests and test helpers. */
function shippedSources(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'test') out.push(...shippedSources(full));
    } else if (/\.(tsx?|css)$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) {
      out.push(full);
    }
  }
  return out;
}

/** The texts of a TypeScript source: its string, template and JSX text parts. */
function script_texts(file: string, source: string): string[] {
  const tree = ts.createSourceFile(
    file,
    source,
    ts.ScriptTarget.Latest,
    false,
    file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const texts: string[] = [];
  const visit = (node: ts.Node) => {
    if ((ts.isStringLiteral(node) || ts.isJsxText(node) || ts.isTemplateLiteralToken(node)) && node.text)
      texts.push(node.text);
    ts.forEachChild(node, visit);
  };
  visit(tree);
  return texts;
}

/** A stylesheet or document without its comments. */
const without_comments = (text: string) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/<!--[\s\S]*?-->/g, '');

/** The characters beyond ASCII in `texts`, each once, in code point order. */
function beyond_ascii(texts: string[]): string[] {
  const found = new Set<string>();
  for (const text of texts) for (const c of text) if (c.codePointAt(0)! > 0x7f) found.add(c);
  return [...found].sort((a, b) => a.codePointAt(0)! - b.codePointAt(0)!);
}

function page_characters(): string[] {
  const texts: string[] = [without_comments(readFileSync(join(PAGE, 'index.html'), 'utf8'))];
  for (const file of shippedSources(join(PAGE, 'src'))) {
    const source = readFileSync(file, 'utf8');
    if (file.endsWith('.css')) texts.push(without_comments(source));
    else texts.push(...script_texts(file, source));
  }
  return beyond_ascii(texts);
}

/**
 * The characters the installed fonts cover, as fontconfig lists them (each font's charset as
 * hexadecimal ranges, "20-7e a0-17f ..."): a character outside every font's set would be drawn
 * as a box. One listing of all fonts answers what a query per character would.
 */
function covered(): (c: string) => boolean {
  const listing = execFileSync('fc-list', ['--format', '%{charset}\n'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const ranges = listing
    .split(/\s+/)
    .filter(Boolean)
    .map((range) => range.split('-').map((hex) => parseInt(hex, 16)))
    .map(([from, to]) => [from!, to ?? from!] as const);
  return (c) => {
    const code = c.codePointAt(0)!;
    return ranges.some(([from, to]) => from <= code && code <= to);
  };
}

describe("the page's characters", () => {
  it('are read from texts, not from comments', () => {
    expect(script_texts('a.tsx', "// ⓘ\nconst a = 'ş'; /* ＋ */ const b = <p title={`ğ${a}`}>📁 Yeni</p>;")).toEqual([
      'ş',
      'ğ',
      '📁 Yeni',
    ]);
    expect(beyond_ascii([without_comments('.a::before { content: "▸"; } /* ⓘ */')])).toEqual(['▸']);
  });

  it('each have a glyph in an installed font', () => {
    const characters = page_characters();
    // The symbols that were drawn as empty boxes are among them.
    expect(characters).toEqual(expect.arrayContaining(['＋', 'ⓘ', '📁', '₺', 'ı', '’']));
    const has = covered();
    expect(has('A') && !has('\u{10FFFD}')).toBe(true);
    const missing = characters.filter((c) => !has(c));
    expect(missing.map((c) => `${c} U+${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`)).toEqual([]);
  });
});
