// A desktop session's start as the desktop does it, for tests: the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) read entry by entry the way a session
// manager reads it, and the command of each entry that is to start run. Written from the
// Desktop Entry and Autostart formats on their own, so that it checks what the program writes
// rather than repeating the program's code.

import { spawn } from 'node:child_process';
import { accessSync, constants, openSync, closeSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

/** The groups of a Desktop Entry file: {group: {key: raw value}}; comments and blank lines skipped. */
export function parseDesktopFile(text) {
  const groups = {};
  let current = null;
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const header = /^\[([^\]]+)\]$/.exec(line);
    if (header) {
      current = groups[header[1]] ??= {};
      continue;
    }
    const eq = line.indexOf('=');
    if (current === null || eq < 0) throw new Error(`not a desktop entry line: ${JSON.stringify(line)}`);
    const key = line.slice(0, eq).trim();
    // The first of a repeated key counts.
    if (!(key in current)) current[key] = line.slice(eq + 1).trim();
  }
  return groups;
}

/** A string value's text: \s, \n, \t, \r and \\ replaced; any other escape is a broken file. */
export function stringValue(raw) {
  return raw.replace(/\\(.?)/g, (whole, c) => {
    const escapes = { s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\' };
    if (!(c in escapes)) throw new Error(`unknown escape ${JSON.stringify(whole)} in ${JSON.stringify(raw)}`);
    return escapes[c];
  });
}

const booleanValue = (raw) => raw === 'true';
const listValue = (raw) => (raw ?? '').split(';').filter(Boolean);

/**
 * The arguments of an Exec key's text, started without files: "%%" is a '%', the file and URL
 * codes go, %i gives "--icon" and the Icon, %c the Name, %k the entry's file; then the words split
 * at blanks, a double-quoted word taking '"', '`', '$' and '\' after a backslash literally.
 */
export function execArguments(exec, { name = '', icon = '', file = '' } = {}) {
  const words = [];
  let word = null;
  let quoted = false;
  const add = (text) => {
    word = (word ?? '') + text;
  };
  for (let i = 0; i < exec.length; i += 1) {
    const c = exec[i];
    if (c === '%') {
      const code = exec[(i += 1)];
      if (code === '%') add('%');
      else if (code === 'c') add(name);
      else if (code === 'k') add(file);
      else if (code === 'i') {
        if (icon && !quoted) words.push('--icon', icon);
      } else if (!'fFuUdDnNvm'.includes(code ?? 'x')) throw new Error(`unknown field code %${code} in ${exec}`);
      continue;
    }
    if (quoted) {
      if (c === '"') quoted = false;
      else if (c === '\\') {
        const next = exec[(i += 1)];
        if (!'"`$\\'.includes(next ?? 'x')) throw new Error(`a quoted backslash before ${next} in ${exec}`);
        add(next);
      } else add(c);
    } else if (c === ' ' || c === '\t') {
      if (word !== null) words.push(word);
      word = null;
    } else if (c === '"') {
      quoted = true;
      add('');
    } else if ('\\\'><~|&;$*?#()`'.includes(c)) {
      throw new Error(`a reserved character ${c} outside quotes in ${exec}`);
    } else add(c);
  }
  if (quoted) throw new Error(`an unclosed quote in ${exec}`);
  if (word !== null) words.push(word);
  return words;
}

/** Whether `program` names an executable file, itself or found on `PATH`. */
function findable(program, env) {
  const candidates = program.includes('/')
    ? [program]
    : (env.PATH ?? '').split(':').filter(Boolean).map((dir) => path.join(dir, program));
  return candidates.some((file) => {
    try {
      accessSync(file, constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

/**
 * The entries of the user's autostart folder that a session started with `env` would start,
 * each {file, argv}, in the order of their names; an entry is skipped as a session manager skips
 * it: hidden, switched off, of another type, not for this desktop, or whose TryExec is missing.
 */
export function autostartCommands(env) {
  const config = env.XDG_CONFIG_HOME?.startsWith('/') ? env.XDG_CONFIG_HOME : path.join(env.HOME, '.config');
  const folder = path.join(config, 'autostart');
  let names = [];
  try {
    names = readdirSync(folder).filter((n) => n.endsWith('.desktop')).sort();
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  const desktops = (env.XDG_CURRENT_DESKTOP ?? '').split(':').filter(Boolean);
  const commands = [];
  for (const name of names) {
    const file = path.join(folder, name);
    const entry = parseDesktopFile(readFileSync(file, 'utf8'))['Desktop Entry'];
    if (!entry || entry.Type !== 'Application' || !entry.Exec) continue;
    if (booleanValue(entry.Hidden) || entry['X-GNOME-Autostart-enabled'] === 'false') continue;
    const only = listValue(entry.OnlyShowIn);
    if (only.length && !only.some((d) => desktops.includes(d))) continue;
    if (listValue(entry.NotShownIn).some((d) => desktops.includes(d))) continue;
    if (entry.TryExec && !findable(stringValue(entry.TryExec), env)) continue;
    const argv = execArguments(stringValue(entry.Exec), {
      name: entry.Name ? stringValue(entry.Name) : '',
      icon: entry.Icon ? stringValue(entry.Icon) : '',
      file,
    });
    if (argv.length && findable(argv[0], env)) commands.push({ file, argv });
  }
  return commands;
}

/**
 * Starts the session's autostart programs with `env` (in HOME, output to `log`), as the session
 * manager does at the start of a session. Returns each started {file, argv, child}.
 */
export function startSession(env, log) {
  return autostartCommands(env).map(({ file, argv }) => {
    const out = openSync(log, 'a');
    const child = spawn(argv[0], argv.slice(1), { env, cwd: env.HOME, stdio: ['ignore', out, out] });
    closeSync(out);
    return { file, argv, child };
  });
}
