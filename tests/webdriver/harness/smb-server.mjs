// A private Samba server for the tests of network mode in the real program, as the native tests
// have one (tests/support/smb_server.hpp): its own smb.conf, state and password database in a
// temporary folder, shares on temporary folders, and a user whose password is set through
// `smbpasswd -s` into the private database. It listens only on a loopback address of its own
// (127.0.0.N, port 445), so tests run side by side; it needs root and Debian's samba. The program
// reaches it through GVfs, which starts on demand in the throw-away desktop's session bus.
//
//   const nas = await SmbServer.start(t);          // stopped with the test
//   nas.root();                                    // "\\127.0.0.N\isler", as the user types it
//   nas.folder();                                  // the share's folder on this computer
//   await nas.halt(); await nas.resume();          // away (refusing at once) and back, same address
//   nas.setPassword('yeni');                       // the administrator changed the user's password

import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { alive, pause } from './processes.mjs';

const SMBD = '/usr/sbin/smbd';
const SMBPASSWD = '/usr/bin/smbpasswd';

export const SMB_USER = 'ofis';
export const SMB_PASSWORD = 'paylaşım-şifresi-42';

/** Whether something answers on the address's port 445. */
function answers(address) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: address, port: 445 });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

/** Whether nothing listens on the address's port 445 yet. */
function portFree(address) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(445, address, () => server.close(() => resolve(true)));
  });
}

export class SmbServer {
  /** Starts a server with the shares named (the first is the one `root()` names); ends with `t`. */
  static async start(t, { shares = ['isler'] } = {}) {
    const server = new SmbServer(shares);
    t?.after(() => server.stop());
    await server.#launch();
    return server;
  }

  constructor(shares) {
    if (process.getuid() !== 0) throw new Error('the private SMB server needs root (port 445)');
    if (!existsSync(SMBD) || !existsSync(SMBPASSWD)) throw new Error("Debian's samba is not installed (scripts/setup)");
    this.shares = shares;
    this.dir = mkdtempSync(path.join(tmpdir(), 'kelpo-smb.'));
    for (const sub of ['private', 'lock', 'state', 'cache', 'pid', 'ncalrpc', 'binddns']) mkdirSync(path.join(this.dir, sub));
    for (const share of shares) mkdirSync(this.folder(share), { recursive: true });
    // The user logs in to root's account of the private database.
    writeFileSync(path.join(this.dir, 'users.map'), `root = ${SMB_USER}\n`);
    this.address = null;
    this.child = null;
  }

  /** The share as the user types it: "\\127.0.0.N\isler". */
  root(share = this.shares[0]) {
    return `\\\\${this.address}\\${share}`;
  }

  /** The share's folder on this computer, as the server keeps it. */
  folder(share = this.shares[0]) {
    return path.join(this.dir, 'shares', share);
  }

  log() {
    try {
      return readFileSync(path.join(this.dir, 'smbd.log'), 'utf8');
    } catch {
      return '';
    }
  }

  #config() {
    const d = this.dir;
    let conf = '[global]\n  server role = standalone server\n  workgroup = KELPOTEST\n';
    // An address given with the loopback network's mask is bound alone.
    conf += `  interfaces = ${this.address}/8\n  bind interfaces only = yes\n  smb ports = 445\n`;
    conf += '  disable netbios = yes\n  map to guest = never\n';
    conf += '  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n';
    for (const [key, sub] of [['private dir', 'private'], ['lock directory', 'lock'], ['state directory', 'state'],
      ['cache directory', 'cache'], ['pid directory', 'pid'], ['ncalrpc dir', 'ncalrpc'], ['binddns dir', 'binddns']])
      conf += `  ${key} = ${path.join(d, sub)}\n`;
    conf += `  passdb backend = tdbsam:${path.join(d, 'private', 'passdb.tdb')}\n`;
    conf += `  username map = ${path.join(d, 'users.map')}\n  log level = 1\n`;
    for (const share of this.shares) conf += `[${share}]\n  path = ${this.folder(share)}\n  read only = no\n`;
    writeFileSync(path.join(d, 'smb.conf'), conf);
  }

  /** Ends the server's processes and keeps its shares and users: the address refuses at once. */
  async halt() {
    await this.#end();
  }

  /** Starts a halted server again on its address, with its shares and users. */
  async resume() {
    await this.#launch(this.address);
  }

  /** Gives the user a new password in the server's database, as its administrator does. */
  setPassword(password) {
    const set = spawnSync(SMBPASSWD, ['-c', path.join(this.dir, 'smb.conf'), '-s', 'root'], {
      input: `${password}\n${password}\n`,
    });
    if (set.status !== 0) throw new Error(`smbpasswd failed: ${set.stderr}${set.stdout}`);
  }

  async #launch(fixed = null) {
    for (let attempt = 0; attempt < 40; attempt++) {
      this.address = fixed ?? `127.0.0.${16 + Math.floor(Math.random() * 235)}`;
      if (!(await portFree(this.address))) {
        if (fixed) await pause(250); // the address's last listener is on its way out
        continue;
      }
      this.#config();
      if (!existsSync(path.join(this.dir, 'private', 'passdb.tdb'))) {
        // The password goes on standard input, never on the command line.
        const set = spawnSync(SMBPASSWD, ['-c', path.join(this.dir, 'smb.conf'), '-a', '-s', 'root'], {
          input: `${SMB_PASSWORD}\n${SMB_PASSWORD}\n`,
        });
        if (set.status !== 0) throw new Error(`smbpasswd failed: ${set.stderr}${set.stdout}`);
      }
      const out = openSync(path.join(this.dir, 'smbd.log'), 'a');
      // A process group of its own: smbd's children end with it.
      this.child = spawn(SMBD, ['--foreground', '--no-process-group', '--debug-stdout',
        `--configfile=${path.join(this.dir, 'smb.conf')}`], { stdio: ['ignore', out, out], detached: true });
      closeSync(out);
      const deadline = Date.now() + 60_000;
      while (alive(this.child.pid) && !(await answers(this.address)) && Date.now() < deadline) await pause(50);
      if (alive(this.child.pid) && (await answers(this.address))) return;
      await this.#end();
    }
    throw new Error(`no private SMB server could start (port 445 taken on every address tried, by a system smbd?): ${this.log()}`);
  }

  /** Ends the server and its children (signalled as its process group) and removes its folders. */
  async stop() {
    await this.#end();
    rmSync(this.dir, { recursive: true, force: true });
  }

  async #end() {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    // The whole group at once: smbd's children end with it.
    process.kill(-child.pid, 'SIGTERM');
    const deadline = Date.now() + 10_000;
    while (child.exitCode === null && child.signalCode === null && Date.now() < deadline) await pause(20);
    // Signalled only while the leader still runs, so the group's id is still the server's.
    if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid, 'SIGKILL');
    await ended;
  }
}
