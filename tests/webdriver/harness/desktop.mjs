// The throw-away desktop around the program, seen and used from outside it: keys pressed on the
// X keyboard, the tray icon the program publishes on the session bus (what a tray host would
// show, a left click on it and a click on one of its menu's entries), the desktop keyring's
// entries, and a picture of the whole screen.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

async function gdbus(...args) {
  const { stdout } = await run('gdbus', args, { timeout: 10_000 });
  return stdout.trim();
}

const call = (dest, objectPath, method, ...args) =>
  gdbus('call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, ...args);

/** Presses a key combination on the display's keyboard, e.g. "ctrl+alt+y" (xdotool's names). */
export async function pressKeys(combination) {
  await run('xdotool', ['key', '--clearmodifiers', combination], { timeout: 10_000 });
}

/** A PNG of the whole screen (every window that is shown), written to `file`. */
export async function screenPicture(file) {
  await run('import', ['-window', 'root', file], { timeout: 20_000 });
  return file;
}

/** A GVariant text as gdbus prints it (in single or double quotes, backslash escapes), or null. */
function gvariantText(quoted) {
  if (quoted === undefined) return null;
  return quoted.slice(1, -1).replace(/\\(.)/g, '$1');
}

/** The unique bus names of the process `pid` on the session bus. */
async function busNamesOf(pid) {
  const listed = await call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames');
  const names = [...listed.matchAll(/'(:[0-9.]+)'/g)].map((m) => m[1]);
  const mine = [];
  for (const name of names) {
    try {
      const answer = await call(
        'org.freedesktop.DBus',
        '/org/freedesktop/DBus',
        'org.freedesktop.DBus.GetConnectionUnixProcessID',
        name,
      );
      if (Number(/uint32 (\d+)/.exec(answer)?.[1]) === pid) mine.push(name);
    } catch {
      // gone meanwhile
    }
  }
  return mine;
}

/** The object paths below `root` that the connection `name` serves, with their interfaces. */
async function objects(name, root = '/') {
  const out = [];
  let xml;
  try {
    xml = await gdbus('introspect', '--session', '--dest', name, '--object-path', root, '--xml');
  } catch {
    return out;
  }
  out.push({ path: root, interfaces: [...xml.matchAll(/<interface name="([^"]+)"/g)].map((m) => m[1]) });
  for (const [, child] of xml.matchAll(/<node name="([^"]+)"/g))
    out.push(...(await objects(name, root === '/' ? `/${child}` : `${root}/${child}`)));
  return out;
}

/**
 * The tray icon that the process `pid` publishes (what a tray host shows): `status` ("Active"
 * while shown, "Passive" while hidden), `title`, the menu's `entries` ({id, label, enabled} in
 * order, separators left out) and `labels`, `click(label)`, which activates an entry as a click
 * in the host does, and `activate()`, a left click on the icon itself. Null while it publishes
 * none.
 */
export async function trayMenu(pid) {
  for (const name of await busNamesOf(pid)) {
    const served = await objects(name);
    const item = served.find((o) => o.interfaces.includes('org.kde.StatusNotifierItem'));
    const menu = served.find((o) => o.interfaces.includes('com.canonical.dbusmenu'));
    if (!item || !menu) continue;
    const property = async (key) => {
      const answer = await call(name, item.path, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', key);
      return gvariantText(/<('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")>/.exec(answer)?.[1]);
    };
    const readEntries = async () => {
      const layout = await call(name, menu.path, 'com.canonical.dbusmenu.GetLayout', '0', 'int32 -1', '[]');
      const found = [];
      // Each child: (id, {properties}, [grandchildren]); the root's own properties come first.
      for (const [, id, props] of layout.matchAll(/<\((\d+), \{([^}]*)\}/g)) {
        if (/'type': <'separator'>/.test(props)) continue;
        const label = gvariantText(/'label': <('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")>/.exec(props)?.[1]);
        if (label === null) continue;
        found.push({ id: Number(id), label, enabled: !/'enabled': <false>/.test(props) });
      }
      return found;
    };
    const entries = await readEntries();
    return {
      status: await property('Status'),
      title: await property('Title'),
      entries,
      labels: entries.map((e) => e.label),
      async activate() {
        await call(name, item.path, 'org.kde.StatusNotifierItem.Activate', '0', '0');
      },
      async click(wanted) {
        // The program rebuilds its menu as the state changes, and a rebuilt menu's entries have
        // new ids: the entry is looked up anew, and once more when its id went stale meanwhile.
        for (let attempt = 1; ; attempt += 1) {
          const entry = (await readEntries()).find((e) => e.label === wanted);
          if (!entry) throw new Error(`the tray menu has no entry ${wanted}: ${JSON.stringify(entries)}`);
          try {
            await call(name, menu.path, 'com.canonical.dbusmenu.Event', String(entry.id), 'clicked', '<0>', '0');
            return;
          } catch (error) {
            if (attempt >= 5 || !/does not refer to a menu item/.test(String(error))) throw error;
          }
        }
      },
    };
  }
  return null;
}

/**
 * The desktop keyring's items whose attribute `target` is `target` (their object paths), found
 * through the Secret Service without reading any secret.
 */
export async function keyringItems(target) {
  const answer = await call(
    'org.freedesktop.secrets',
    '/org/freedesktop/secrets',
    'org.freedesktop.Secret.Service.SearchItems',
    `{'target': '${target}'}`,
  );
  return [...answer.matchAll(/'(\/org\/freedesktop\/secrets\/[^']+)'/g)].map((m) => m[1]);
}
