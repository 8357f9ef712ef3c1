// @vitest-environment node
// The replies and event payloads of the page's command table (src/shell/commands.ts) against the
// shapes the native side declares for them (the table the build writes, KELPO_COMMAND_TABLE, set
// by ctest): every member on both sides with the same kind, null allowed in the same places, the
// same words where a member is one of a list of words; and the failure prefixes the native side
// writes against the page's. The typed native side of the tests refuses a reply or an event of
// the wrong shape at compile time.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { CONFIRM_PREFIX, SETTINGS_PREFIX } from '../../src/lib/prefixes';

/** A shape as the native table writes it. */
type Shape =
  | 'null'
  | 'bool'
  | 'number'
  | 'text'
  | { words: string[] }
  | { nullable: Shape }
  | { list: Shape }
  | { tuple: Shape[] }
  | { object: Record<string, Shape> };

interface NativeTable {
  commands: { name: string; reply: Shape }[];
  events: { name: string; window: string; payload: Shape }[];
  prefixes: { confirm: string; settings: string };
}

const pageDir = fileURLToPath(new URL('../../', import.meta.url));
const commandsPath = `${pageDir}src/shell/commands.ts`;
const nativeTablePath = process.env.KELPO_COMMAND_TABLE;

const compilerOptions: ts.CompilerOptions = {
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  jsx: ts.JsxEmit.ReactJSX,
  strict: true,
  noUncheckedIndexedAccess: true,
  isolatedModules: true,
  verbatimModuleSyntax: true,
  skipLibCheck: true,
  noEmit: true,
  lib: ['lib.es2023.d.ts', 'lib.dom.d.ts'],
  types: [],
};

// Files read once for every program (the libraries above all), so each variant compiles quickly.
const parsed = new Map<string, ts.SourceFile | undefined>();

/** A program over `root`, with `commands.ts` read from `commandsText` when given. */
function program(root: string, commandsText?: string): ts.Program {
  const host = ts.createCompilerHost(compilerOptions);
  const read = host.getSourceFile.bind(host);
  host.getSourceFile = (file, language, onError, create) => {
    if (commandsText !== undefined && file === commandsPath) return ts.createSourceFile(file, commandsText, language);
    if (!parsed.has(file)) parsed.set(file, read(file, language, onError, create));
    return parsed.get(file);
  };
  return ts.createProgram([root], compilerOptions, host);
}

/** The shape of a page type, in the native table's terms. */
function shapeOf(type: ts.Type, checker: ts.TypeChecker, where: string): Shape {
  const flags = type.getFlags();
  if (flags & ts.TypeFlags.Null) return 'null';
  if (flags & (ts.TypeFlags.Boolean | ts.TypeFlags.BooleanLiteral)) return 'bool';
  if (flags & (ts.TypeFlags.Number | ts.TypeFlags.NumberLiteral)) return 'number';
  if (flags & ts.TypeFlags.String) return 'text';
  if (type.isStringLiteral()) return { words: [type.value] };
  if (type.isUnion()) {
    const parts = type.types;
    const rest = parts.filter((t) => !(t.getFlags() & ts.TypeFlags.Null));
    if (rest.length > 0 && rest.every((t) => t.isStringLiteral())) {
      const words = { words: rest.map((t) => (t as ts.StringLiteralType).value).sort() };
      return rest.length === parts.length ? words : { nullable: words };
    }
    const kinds = [...new Set(rest.map((t) => JSON.stringify(shapeOf(t, checker, where))))];
    if (kinds.length !== 1) throw new Error(`${where}: a union of different kinds`);
    const inner = JSON.parse(kinds[0]!) as Shape;
    return rest.length === parts.length ? inner : { nullable: inner };
  }
  if (checker.isTupleType(type)) {
    return {
      tuple: checker.getTypeArguments(type as ts.TypeReference).map((t, i) => shapeOf(t, checker, `${where}.${i}`)),
    };
  }
  if (checker.isArrayType(type)) {
    return { list: shapeOf(checker.getTypeArguments(type as ts.TypeReference)[0]!, checker, `${where}[]`) };
  }
  if (flags & ts.TypeFlags.Object) {
    const members: Record<string, Shape> = {};
    for (const property of checker.getPropertiesOfType(type)) {
      const declaration = property.valueDeclaration ?? property.declarations?.[0];
      if (!declaration) throw new Error(`${where}.${property.name}: no declaration`);
      if (property.flags & ts.SymbolFlags.Optional) throw new Error(`${where}.${property.name}: optional`);
      members[property.name] = shapeOf(
        checker.getTypeOfSymbolAtLocation(property, declaration),
        checker,
        `${where}.${property.name}`,
      );
    }
    return { object: members };
  }
  throw new Error(`${where}: a type the native side cannot write (${checker.typeToString(type)})`);
}

interface PageTable {
  replies: Map<string, Shape>;
  events: Map<string, Shape>;
}

/** The replies of `Commands` and the payloads of `Events`, as shapes. */
export function pageTable(commandsText?: string): PageTable {
  const prog = program(commandsPath, commandsText);
  const checker = prog.getTypeChecker();
  const source = prog.getSourceFile(commandsPath)!;
  const declared = (name: string) => {
    const node = source.statements.find(
      (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === name,
    );
    if (!node) throw new Error(`commands.ts declares no interface ${name}`);
    return checker.getTypeAtLocation(node);
  };
  const replies = new Map<string, Shape>();
  for (const command of checker.getPropertiesOfType(declared('Commands'))) {
    const shape = checker.getTypeOfSymbolAtLocation(command, command.valueDeclaration!);
    const result = shape.getProperty('result')!;
    replies.set(
      command.name,
      shapeOf(checker.getTypeOfSymbolAtLocation(result, result.valueDeclaration!), checker, command.name),
    );
  }
  const events = new Map<string, Shape>();
  for (const event of checker.getPropertiesOfType(declared('Events')))
    events.set(
      event.name,
      shapeOf(checker.getTypeOfSymbolAtLocation(event, event.valueDeclaration!), checker, event.name),
    );
  return { replies, events };
}

function describeShape(shape: Shape): string {
  if (typeof shape === 'string') return shape;
  if ('words' in shape) return `one of ${shape.words.map((w) => JSON.stringify(w)).join(', ')}`;
  if ('nullable' in shape) return `${describeShape(shape.nullable)} or null`;
  if ('list' in shape) return `list of ${describeShape(shape.list)}`;
  if ('tuple' in shape) return `[${shape.tuple.map(describeShape).join(', ')}]`;
  return 'object';
}

/** Every way two shapes differ, one line each naming where; empty when they agree. */
export function shapeDifferences(native: Shape, page: Shape, where: string): string[] {
  if (typeof native === 'object' && typeof page === 'object') {
    if ('nullable' in native && 'nullable' in page) return shapeDifferences(native.nullable, page.nullable, where);
    if ('words' in native && 'words' in page) {
      const out: string[] = [];
      for (const word of native.words)
        if (!page.words.includes(word))
          out.push(`${where}: native sends ${JSON.stringify(word)}, the page's words lack it`);
      for (const word of page.words)
        if (!native.words.includes(word))
          out.push(`${where}: the page expects ${JSON.stringify(word)}, native sends no such word`);
      return out;
    }
    if ('list' in native && 'list' in page) return shapeDifferences(native.list, page.list, `${where}[]`);
    if ('tuple' in native && 'tuple' in page && native.tuple.length === page.tuple.length)
      return native.tuple.flatMap((n, i) => shapeDifferences(n, page.tuple[i]!, `${where}.${i}`));
    if ('object' in native && 'object' in page) {
      const out: string[] = [];
      for (const [name, n] of Object.entries(native.object)) {
        const p = page.object[name];
        if (p === undefined) out.push(`${where}.${name}: native writes it, the page has no such member`);
        else out.push(...shapeDifferences(n, p, `${where}.${name}`));
      }
      for (const name of Object.keys(page.object))
        if (!(name in native.object)) out.push(`${where}.${name}: the page reads it, native writes no such member`);
      return out;
    }
  }
  if (JSON.stringify(native) === JSON.stringify(page)) return [];
  return [`${where}: native ${describeShape(native)}, page ${describeShape(page)}`];
}

/** Every way the page's replies and events depart from the native table. */
export function tableDifferences(native: NativeTable, page: PageTable): string[] {
  const out: string[] = [];
  for (const { name, reply } of native.commands) {
    const mine = page.replies.get(name);
    if (mine === undefined) out.push(`${name}: no reply in the page`);
    else out.push(...shapeDifferences(reply, mine, name));
  }
  const nativeEvents = new Set(native.events.map((e) => e.name));
  for (const { name, payload } of native.events) {
    const mine = page.events.get(name);
    if (mine === undefined) out.push(`event ${name}: not in the page's Events`);
    else out.push(...shapeDifferences(payload, mine, `event ${name}`));
  }
  for (const name of page.events.keys())
    if (!nativeEvents.has(name)) out.push(`event ${name}: the native side sends no such event`);
  return out;
}

/** Every failure prefix the page reads otherwise than the native side writes it. */
export function prefixDifferences(native: NativeTable['prefixes'], page: NativeTable['prefixes']): string[] {
  return (['confirm', 'settings'] as const)
    .filter((name) => native[name] !== page[name])
    .map((name) => `prefix ${name}: native ${JSON.stringify(native[name])}, page ${JSON.stringify(page[name])}`);
}

const PAGE_PREFIXES = { confirm: CONFIRM_PREFIX, settings: SETTINGS_PREFIX };

const pageSource = readFileSync(commandsPath, 'utf8');
const native: NativeTable | null = nativeTablePath
  ? (JSON.parse(readFileSync(nativeTablePath, 'utf8')) as NativeTable)
  : null;

describe('replies and events', () => {
  const page = pageTable();

  it.skipIf(!native)('match the native side', () => {
    expect(native!.commands.length).toBeGreaterThan(0);
    expect(native!.events.length).toBeGreaterThan(0);
    expect(tableDifferences(native!, page)).toEqual([]);
  });

  // Each case renames or retypes one thing in the page's table; the comparison must name it.
  it.skipIf(!native)('report a member renamed or retyped in the page', { timeout: 120_000 }, () => {
    const cases: [string, string, string][] = [
      ['  tenantName: string;\n}', '  companyName: string;\n}', 'select_company.companyName'],
      ['  notes: string | null;', '  notes: string;', 'check_update.notes'],
      ['  accessMs: number;', '  accessMs: string;', 'network_diagnostics.accessMs'],
      ['  moved: [string, string][];', '  moved: string[];', 'downloads_move.moved'],
      [
        "  'archive-progress': { done: number; total: number; file: string };",
        "  'archive-progress': { done: number; total: number; path: string };",
        'event archive-progress.path',
      ],
      ["  'tray-quit': number;", "  'tray-quit': string;", 'event tray-quit'],
      ["  'job-cleared': null;\n", '', 'event job-cleared'],
      ["  | 'mismatch'\n", '', 'sync_status.status.phase: native sends "mismatch"'],
      [
        "export type StorageMode = 'tolvu' | 'network';",
        "export type StorageMode = 'tolvu' | 'network' | 'usb';",
        'panel_state.storageMode: the page expects "usb"',
      ],
      ["  source: 'summary' | 'records';", '  source: string;', 'panel_state.info.source'],
    ];
    for (const [from, to, named] of cases) {
      expect(pageSource).toContain(from);
      const found = tableDifferences(native!, pageTable(pageSource.replace(from, to)));
      expect(found.join('\n'), `${from} -> ${to}`).toContain(named);
    }
  });

  it.skipIf(!native)('report a member renamed or retyped on the native side', () => {
    const renamed = (mutate: (table: NativeTable) => void): string[] => {
      const copy = JSON.parse(JSON.stringify(native)) as NativeTable;
      mutate(copy);
      return tableDifferences(copy, page);
    };
    const objectOf = (table: NativeTable, command: string) => {
      const reply = table.commands.find((c) => c.name === command)!.reply as { object: Record<string, Shape> };
      return reply.object;
    };
    const cases: [string, (table: NativeTable) => void, string][] = [
      [
        'a member renamed',
        (t) => {
          const members = objectOf(t, 'mount_drive');
          members.mountedNow = members.mounted!;
          delete members.mounted;
        },
        'mount_drive.mounted',
      ],
      [
        'null allowed',
        (t) => {
          objectOf(t, 'archive_open').folder = { nullable: 'text' };
        },
        'archive_open.folder',
      ],
      [
        'an event payload renamed',
        (t) => {
          const payload = t.events.find((e) => e.name === 'select-job')!.payload as { object: Record<string, Shape> };
          payload.object.job = payload.object.id!;
          delete payload.object.id;
        },
        'event select-job.id',
      ],
      [
        'a word added',
        (t) => {
          (objectOf(t, 'storage_switch_check').status as { words: string[] }).words.push('later');
        },
        'storage_switch_check.status: native sends "later"',
      ],
      [
        'a word dropped from an event',
        (t) => {
          const payload = t.events.find((e) => e.name === 'panel-open')!.payload as { words: string[] };
          payload.words = payload.words.filter((w) => w !== 'downloads');
        },
        'event panel-open: the page expects "downloads"',
      ],
    ];
    for (const [name, mutate, named] of cases) expect(renamed(mutate).join('\n'), name).toContain(named);
  });
});

describe('failure prefixes', () => {
  it.skipIf(!native)('are the ones the native side writes', () => {
    expect(prefixDifferences(native!.prefixes, PAGE_PREFIXES)).toEqual([]);
  });

  it.skipIf(!native)('report a prefix that differs', () => {
    expect(prefixDifferences({ ...native!.prefixes, settings: 'AYAR_GEREK:' }, PAGE_PREFIXES)).toEqual([
      'prefix settings: native "AYAR_GEREK:", page "AYAR_GEREKLI:"',
    ]);
  });
});

describe('the typed fake shell', () => {
  // A whole type check: seconds on a loaded machine.
  it('refuses every reply and event of the wrong shape at compile time', { timeout: 120_000 }, () => {
    const fixture = `${pageDir}src/test/fake-shell.typecheck.ts`;
    const prog = program(fixture);
    const diagnostics = ts.getPreEmitDiagnostics(prog).map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    // An unused @ts-expect-error is an error: each marked line really fails to compile.
    expect(diagnostics).toEqual([]);
    expect(readFileSync(fixture, 'utf8').match(/@ts-expect-error/g)?.length ?? 0).toBeGreaterThan(0);
  });
});
