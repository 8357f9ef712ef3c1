// The throw-away desktop around the program, seen and used from outside it: keys pressed on the
// X keyboard, its windows found, moved and closed, the tray icon the program publishes on the
// session bus (what a tray host would show, a left click on it and a click on one of its menu's
// entries), the desktop keyring's entries, and a picture of the whole screen.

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

/** The X window of the process `pid` titled `title` that is shown, or null. */
export async function shownWindow(pid, title) {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', `^${title}$`], {
      timeout: 10_000,
    });
    return stdout.split('\n').find(Boolean) ?? null;
  } catch (error) {
    if (error.code === 1) return null; // xdotool found none
    throw error;
  }
}

/**
 * Closes the window `id` as its title bar's close button does: the window manager asks the
 * program to close it. Needs a window manager on the desktop (WITH_WM=1 in its ctest entry).
 */
export async function closeWindow(id) {
  await run('xdotool', ['windowactivate', '--sync', id], { timeout: 10_000 });
  await run('xdotool', ['key', '--clearmodifiers', 'alt+F4'], { timeout: 10_000 });
}

/** Moves the window `id`'s frame to x, y on the screen, as a drag of its title bar does. */
export async function moveWindow(id, x, y) {
  await run('xdotool', ['windowmove', '--sync', id, String(x), String(y)], { timeout: 10_000 });
}

/** A PNG of the whole screen (every window that is shown), written to `file`. */
export async function screenPicture(file) {
  await run('import', ['-window', 'root', file], { timeout: 20_000 });
  return file;
}

/** The X windows on screen whose title is `title` exactly (their ids), topmost last. */
export async function shownWindows(title) {
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${escaped}$`], { timeout: 10_000 });
    return stdout.split('\n').filter(Boolean);
  } catch (error) {
    if (error.code === 1) return []; // none
    throw error;
  }
}

/** A PNG of one X window as it is on screen, written to `file`. */
export async function windowPicture(id, file) {
  await run('import', ['-window', id, file], { timeout: 20_000 });
  return file;
}

/** An X window's place on screen and size: {x, y, width, height}. */
export async function windowGeometry(id) {
  const { stdout } = await run('xwininfo', ['-id', id], { timeout: 10_000 });
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)?.[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

/** The values of an X window's property as xprop prints them (after "="), or null. */
export async function windowProperty(id, name) {
  const { stdout } = await run('xprop', ['-id', id, name], { timeout: 10_000 });
  const at = stdout.indexOf('=');
  return at < 0 ? null : stdout.slice(at + 1).trim();
}

/**
 * The colours of a picture (a PNG file), or of the part {x, y, width, height} of it, as a list of
 * {rgb: [r, g, b], count}, the most frequent first.
 */
export async function pictureColours(file, part) {
  const args = [file];
  if (part) args.push('-crop', `${part.width}x${part.height}+${part.x}+${part.y}`, '+repage');
  args.push('-alpha', 'off', '-format', '%c', 'histogram:info:-');
  const { stdout } = await run('convert', args, { timeout: 30_000, maxBuffer: 64 * 1024 * 1024 });
  const colours = [];
  for (const [, count, r, g, b] of stdout.matchAll(/^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)/gm))
    colours.push({ rgb: [Number(r), Number(g), Number(b)], count: Number(count) });
  return colours.sort((a, b) => b.count - a.count);
}

/** The share of a picture's pixels (from pictureColours) for which `which(rgb)` holds. */
export function shareOf(colours, which) {
  const all = colours.reduce((n, c) => n + c.count, 0);
  return all ? colours.filter((c) => which(c.rgb)).reduce((n, c) => n + c.count, 0) / all : 0;
}

/** Light as a person sees it: the colour's luminance above the middle. */
export const light = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b > 128;

const ESCAPES = { n: '\n', t: '\t', r: '\r', a: '\x07', b: '\b', f: '\f', v: '\v' };

/** A GVariant text as gdbus prints it (in single or double quotes, backslash escapes), or null. */
function gvariantText(quoted) {
  if (quoted === undefined) return null;
  return quoted
    .slice(1, -1)
    .replace(/\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)/g, (_, e) =>
      e.length > 1 ? String.fromCodePoint(parseInt(e.slice(1), 16)) : (ESCAPES[e] ?? e),
    );
}

/** The unique bus names of the process `pid` on the session bus (or the bus `via` calls). */
async function busNamesOf(pid, via = call) {
  const listed = await via('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames');
  const names = [...listed.matchAll(/'(:[0-9.]+)'/g)].map((m) => m[1]);
  const mine = [];
  for (const name of names) {
    try {
      const answer = await via(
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
    const pixmaps = await call(name, item.path, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'IconPixmap');
    return {
      status: await property('Status'),
      // The sizes of the pictures the icon offers the tray ([width, height] each, in order).
      iconSizes: [...pixmaps.matchAll(/\((\d+), (\d+), (?:\[|b['"])/g)].map((m) => [Number(m[1]), Number(m[2])]),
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

// The accessibility bus: what a screen reader reads of the program's own windows. The program
// takes part only when started without NO_AT_BRIDGE (startKelpo(t, {env: {NO_AT_BRIDGE: null}})).
const GTEXT = `('(?:[^'\\\\]|\\\\.)*'|"(?:[^"\\\\]|\\\\.)*")`;
const ATSPI_STATE_MODAL = 16;
const ATSPI_STATE_IS_DEFAULT = 39;

async function accessibilityBus() {
  const answer = await call('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress');
  const address = gvariantText(new RegExp(`^\\(${GTEXT},\\)$`).exec(answer)?.[1]);
  if (!address) throw new Error(`no accessibility bus: ${answer}`);
  return (dest, objectPath, method, ...args) =>
    gdbus('call', '--address', address, '--dest', dest, '--object-path', objectPath, '--method', method, ...args);
}

/** One accessible object: its role, name, states, children, and its first action. */
function accessible(bus, name, objectPath) {
  const iface = 'org.a11y.atspi.Accessible';
  return {
    async role() {
      return gvariantText(new RegExp(GTEXT).exec(await bus(name, objectPath, `${iface}.GetRoleName`))?.[1]);
    },
    async name() {
      const answer = await bus(name, objectPath, 'org.freedesktop.DBus.Properties.Get', iface, 'Name');
      return gvariantText(new RegExp(`<${GTEXT}>`).exec(answer)?.[1]) ?? '';
    },
    async states() {
      // "([uint32 1234, 0],)": two words of state bits.
      const answer = (await bus(name, objectPath, `${iface}.GetState`)).replace(/uint32 /g, '');
      const words = (/\[([^\]]*)\]/.exec(answer)?.[1] ?? '').split(',').map(Number);
      const set = new Set();
      words.forEach((word, i) => {
        for (let bit = 0; bit < 32; bit += 1) if (word & (2 ** bit)) set.add(i * 32 + bit);
      });
      return set;
    },
    async children() {
      const answer = await bus(name, objectPath, `${iface}.GetChildren`);
      return [...answer.matchAll(/\('(:[0-9.]+)', (?:objectpath )?'([^']+)'\)/g)].map((m) => accessible(bus, m[1], m[2]));
    },
    async act() {
      await bus(name, objectPath, 'org.a11y.atspi.Action.DoAction', '0');
    },
    /** Where it is on the screen: {x, y, width, height}. */
    async extents() {
      const answer = await bus(name, objectPath, 'org.a11y.atspi.Component.GetExtents', 'uint32 0');
      const [x, y, width, height] = (/\((-?\d+), (-?\d+), (-?\d+), (-?\d+)\)/.exec(answer) ?? []).slice(1).map(Number);
      return { x, y, width, height };
    },
  };
}

async function descendants(node, depth = 0) {
  const out = [];
  if (depth > 8) return out;
  for (const child of await node.children()) out.push({ node: child, role: await child.role() }, ...(await descendants(child, depth + 1)));
  return out;
}

/**
 * The dialog that the process `pid` shows (over the accessibility tree, as a screen reader
 * finds it), or null while it shows none: its `title` (its accessible name), `role`, whether it
 * is `modal`, its `message` (the texts of its labels, joined by line breaks), its `buttons`
 * ({name, isDefault} in order), and `press(name)`, which presses a button as a click does.
 */
export async function programDialog(pid) {
  const bus = await accessibilityBus();
  for (const app of await busNamesOf(pid, bus)) {
    const root = accessible(bus, app, '/org/a11y/atspi/accessible/root');
    let windows;
    try {
      windows = await root.children();
    } catch {
      continue; // not an application of the accessibility tree
    }
    for (const window of windows) {
      const role = await window.role();
      if (role !== 'dialog' && role !== 'alert') continue;
      const parts = await descendants(window);
      const labels = [];
      const labelNodes = [];
      const buttons = [];
      for (const { node, role: partRole } of parts) {
        if (partRole === 'label') {
          const text = await node.name();
          if (text) labels.push(text), labelNodes.push(node);
        } else if (partRole === 'push button') {
          buttons.push({ name: await node.name(), isDefault: (await node.states()).has(ATSPI_STATE_IS_DEFAULT), node });
        }
      }
      return {
        title: await window.name(),
        role,
        modal: (await window.states()).has(ATSPI_STATE_MODAL),
        message: labels.join('\n'),
        buttons: buttons.map(({ name, isDefault }) => ({ name, isDefault })),
        /** Where the dialog, its texts and its buttons are on the screen ({x, y, width, height} each). */
        async places() {
          return {
            window: await window.extents(),
            labels: await Promise.all(labelNodes.map((n) => n.extents())),
            buttons: await Promise.all(buttons.map(async (b) => ({ name: b.name, isDefault: b.isDefault, ...(await b.node.extents()) }))),
          };
        },
        async press(wanted) {
          const button = buttons.find((b) => b.name === wanted);
          if (!button) throw new Error(`the dialog has no button ${wanted}: ${buttons.map((b) => b.name)}`);
          await button.node.act();
        },
      };
    }
  }
  return null;
}
