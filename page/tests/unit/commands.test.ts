// @vitest-environment node
// The page's command list (src/shell/commands.ts) against the native command table that the
// build writes (KELPO_COMMAND_TABLE, set by ctest): the same commands in the same order, each
// with the same argument keys, and each key optional exactly where the native side allows it.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

interface Arg {
  key: string;
  kind: string;
}
interface Command {
  name: string;
  args: Arg[];
}

const commandsPath = fileURLToPath(new URL('../../src/shell/commands.ts', import.meta.url));
const nativeTablePath = process.env.KELPO_COMMAND_TABLE;

function isNullish(node: ts.TypeNode): boolean {
  if (node.kind === ts.SyntaxKind.UndefinedKeyword) return true;
  return ts.isLiteralTypeNode(node) && node.literal.kind === ts.SyntaxKind.NullKeyword;
}

// The native argument kind a property of an argument object stands for.
function kindOf(member: ts.PropertySignature, source: ts.SourceFile): string {
  let type = member.type;
  let optional = member.questionToken !== undefined;
  if (type && ts.isUnionTypeNode(type)) {
    const kept = type.types.filter((t) => !isNullish(t));
    optional ||= kept.length !== type.types.length;
    type = kept.length === 1 ? kept[0] : type;
  }
  let base = type ? type.getText(source) : 'unknown';
  if (type?.kind === ts.SyntaxKind.StringKeyword) base = 'text';
  else if (type?.kind === ts.SyntaxKind.BooleanKeyword) base = 'bool';
  else if (type?.kind === ts.SyntaxKind.NumberKeyword) base = 'u32';
  else if (type && ts.isArrayTypeNode(type) && type.elementType.kind === ts.SyntaxKind.StringKeyword)
    base = 'text_list';
  else if (type && ts.isTypeReferenceNode(type) && type.typeName.getText(source) === 'StorageMode')
    base = 'storage_mode';
  else if (type && (ts.isTypeReferenceNode(type) || ts.isTypeLiteralNode(type))) base = 'record';
  return optional ? `optional_${base}` : base;
}

/** The members of the `Commands` interface, with the keys and kinds of their `args`. */
export function pageCommands(text: string): Command[] {
  const source = ts.createSourceFile('commands.ts', text, ts.ScriptTarget.ES2022, true);
  const commands = source.statements.find(
    (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === 'Commands',
  );
  if (!commands) throw new Error('commands.ts declares no interface Commands');
  return commands.members.filter(ts.isPropertySignature).map((command) => {
    const shape = command.type;
    const name = command.name.getText(source);
    if (!shape || !ts.isTypeLiteralNode(shape)) throw new Error(`${name}: not { args; result }`);
    const args = shape.members.filter(ts.isPropertySignature).find((m) => m.name.getText(source) === 'args');
    const argType = args?.type;
    const members = argType && ts.isTypeLiteralNode(argType) ? argType.members.filter(ts.isPropertySignature) : [];
    const list = members.map((m) => ({ key: m.name.getText(source), kind: kindOf(m, source) }));
    return { name, args: list };
  });
}

/** Every way the page's list departs from the native table, one line each; empty when they agree. */
export function differences(native: Command[], page: Command[]): string[] {
  const out: string[] = [];
  const length = Math.max(native.length, page.length);
  for (let i = 0; i < length; i++) {
    const n = native[i];
    const p = page[i];
    if (n?.name !== p?.name) {
      out.push(`command ${i}: native ${n?.name ?? 'none'}, page ${p?.name ?? 'none'}`);
      continue;
    }
    const nArgs = n?.args.map((a) => `${a.key}: ${a.kind}`).join(', ');
    const pArgs = p?.args.map((a) => `${a.key}: ${a.kind}`).join(', ');
    if (nArgs !== pArgs) out.push(`${n?.name}: native (${nArgs}), page (${pArgs})`);
  }
  return out;
}

const pageSource = readFileSync(commandsPath, 'utf8');

describe('the page command list', () => {
  it.skipIf(!nativeTablePath)('matches the native command table', () => {
    const native = (JSON.parse(readFileSync(nativeTablePath!, 'utf8')) as { commands: Command[] }).commands;
    expect(native.length).toBeGreaterThan(0);
    expect(differences(native, pageCommands(pageSource))).toEqual([]);
  });

  it('reports a command or argument that differs', () => {
    const baseline = pageCommands(pageSource);
    const cases: [string, string, string][] = [
      ['select_company: {', 'select_companies: {', 'select_company'],
      ['sign_out: { args: { deleteFiles: boolean }', 'sign_out: { args: { deletefiles: boolean }', 'sign_out'],
      [
        'openExplorer: boolean;\n      resume: boolean;',
        'openExplorer?: boolean | null;\n      resume: boolean;',
        'activate_job',
      ],
      ['target: StorageMode }; result: SwitchCheck', 'target: string }; result: SwitchCheck', 'storage_switch_check'],
      ['  downloads_list: { args: None; result: DownloadsListing };\n', '', 'downloads_move'],
    ];
    for (const [from, to, named] of cases) {
      expect(pageSource).toContain(from);
      const found = differences(baseline, pageCommands(pageSource.replace(from, to)));
      expect(found.length, `${from} -> ${to}`).toBeGreaterThan(0);
      expect(found[0]).toContain(named);
    }
  });
});
