// Child processes of the harness: started with their output in a log file, ended by their pid.

import { spawn } from 'node:child_process';
import { openSync, closeSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import net from 'node:net';

/** Resolves after `ms` milliseconds. Only for polling; tests wait for conditions instead. */
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Calls `check` until it returns something other than undefined/false/null, and returns that;
 * throws `message` (with the last error seen) once `timeout` ms have passed, or at once when one
 * call of `check` has not answered `grace` ms after that.
 */
export async function poll(check, { timeout = 10_000, interval = 50, message = 'condition', grace = CHECK_GRACE } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await within(
        Promise.resolve(check()),
        Math.max(0, deadline + grace - Date.now()),
        new Unanswered(`timed out after ${timeout} ms waiting for ${message}; a check was not answered ${grace / 1000} s after that`),
      );
      if (value !== undefined && value !== false && value !== null) return value;
    } catch (error) {
      if (error instanceof Unanswered) throw error;
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const why = lastError ? `; last error: ${lastError.message ?? lastError}` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${message}${why}`);
    }
    await pause(interval);
  }
}

/**
 * How long past a wait's end one check may still take: a command answered late under load still
 * counts, one that is not answered at all (the browser or the program stuck) ends the wait.
 */
export const CHECK_GRACE = 60_000;

/** Error of a check that did not answer; a wait ends with it at once. */
export class Unanswered extends Error {}

/** Rejects after `ms` with `error` (an Error, or a message) unless `promise` settles first. */
export function within(promise, ms, error) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(typeof error === 'string' ? new Error(error) : error), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** The pids of the processes below `pid` (children, their children, ...), read from /proc. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // The name in brackets may hold blanks: the fields after it are counted from its end.
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // Ended while we looked.
    }
  }
  const found = [];
  for (let queue = [pid]; queue.length; ) {
    const below = children.get(queue.shift()) ?? [];
    found.push(...below);
    queue.push(...below);
  }
  return found;
}

/** A port on 127.0.0.1 that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** True while a process of that pid exists and has not ended (a zombie has). */
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch (error) {
    if (error.code !== 'EPERM') return false;
  }
  try {
    // "pid (name) S ...": the state follows the last parenthesis.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

/** Asks the process to end (SIGTERM), then forces it (SIGKILL) after `grace` ms. */
export async function endPid(pid, { grace = 5_000 } = {}) {
  if (!pid || !alive(pid)) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  const deadline = Date.now() + grace;
  while (alive(pid) && Date.now() < deadline) await pause(50);
  if (alive(pid)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
    while (alive(pid)) await pause(20);
  }
}

/** A child process whose standard output and error go to `log`. */
export class Child {
  constructor(command, args, { log, env = process.env, stdin = 'ignore' }) {
    this.log = log;
    const out = openSync(log, 'a');
    this.process = spawn(command, args, { env, stdio: [stdin, out, out] });
    closeSync(out);
    this.pid = this.process.pid;
    this.exited = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => resolve({ code, signal }));
      this.process.on('error', (error) => resolve({ code: null, signal: null, error }));
    });
  }

  get running() {
    return this.process.exitCode === null && this.process.signalCode === null;
  }

  output() {
    try {
      return readFileSync(this.log, 'utf8');
    } catch {
      return '';
    }
  }

  /** Asks it to end (SIGTERM), forces it (SIGKILL) after `grace` ms, and waits for its end. */
  async stop(grace = 5_000) {
    if (this.running) {
      this.process.kill('SIGTERM');
      let timer;
      const late = new Promise((resolve) => {
        timer = setTimeout(resolve, grace);
      });
      await Promise.race([this.exited, late]);
      clearTimeout(timer);
      if (this.running) this.process.kill('SIGKILL');
    }
    return this.exited;
  }
}

/**
 * The TCP ports on which the process listens (IPv4 and IPv6): its socket inodes matched with
 * the kernel's tables of listening sockets.
 */
export function listeningPorts(pid) {
  const inodes = new Set();
  let fds = [];
  try {
    fds = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return [];
  }
  for (const fd of fds) {
    try {
      const link = readlinkSync(`/proc/${pid}/fd/${fd}`);
      const match = /^socket:\[(\d+)\]$/.exec(link);
      if (match) inodes.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const ports = [];
  for (const table of [`/proc/${pid}/net/tcp`, `/proc/${pid}/net/tcp6`]) {
    let lines = [];
    try {
      lines = readFileSync(table, 'utf8').split('\n').slice(1);
    } catch {
      continue;
    }
    for (const line of lines) {
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10 || fields[3] !== '0A' || !inodes.has(fields[9])) continue;
      ports.push(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return ports;
}
