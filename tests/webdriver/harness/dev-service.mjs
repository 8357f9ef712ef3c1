// The dev service of one test file: kelpo-devservice on a free port of 127.0.0.1 with a fresh
// data folder, and its test control (request log, faults, confirming a browser sign-in).

import https from 'node:https';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Child, poll } from './processes.mjs';

// The demo data the service writes on its first run.
export const DEMO_USER = 'demo@kelpo.test';
export const OTHER_USER = 'ayse@kelpo.test';
export const DEMO_COMPANY = '5d0c8a52-3f6e-4b8e-9a71-2c4f6b1d9e30';
// The demo company's first customer.
export const FIRST_CUSTOMER = '0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90';

export class DevService {
  /**
   * Starts the service and waits until it listens.
   * @param {{autoConfirm?: boolean|string, args?: string[], executable?: string}} options
   *   autoConfirm: every sign-in is confirmed at once (as the demo user, or as the e-mail given).
   */
  static async start({ autoConfirm = false, args = [], executable = process.env.KELPO_WD_DEVSERVICE } = {}) {
    if (!executable) throw new Error('KELPO_WD_DEVSERVICE names no kelpo-devservice (run through ctest)');
    const service = new DevService();
    service.dir = mkdtempSync(path.join(tmpdir(), 'kelpo-wd-service.'));
    service.dataDir = path.join(service.dir, 'data');
    const portFile = path.join(service.dir, 'port');
    const line = ['--data', service.dataDir, '--port', '0', '--port-file', portFile, '--stop-on-stdin-eof'];
    if (autoConfirm === true) line.push('--auto-confirm');
    else if (typeof autoConfirm === 'string') line.push(`--auto-confirm=${autoConfirm}`);
    line.push(...args);
    // Its standard input is a pipe of ours: should this process die, the service ends too.
    service.child = new Child(executable, line, { log: path.join(service.dir, 'service.log'), stdin: 'pipe' });
    try {
      // Generous: a sanitizer build makes its certificates slowly on a busy machine.
      service.port = await poll(
        () => {
          if (!service.child.running) throw new Error(`the service ended: ${service.child.output()}`);
          return existsSync(portFile) && Number(readFileSync(portFile, 'utf8').trim()) > 0
            ? Number(readFileSync(portFile, 'utf8').trim())
            : undefined;
        },
        { timeout: 30_000, message: 'the dev service to listen' },
      );
    } catch (error) {
      await service.stop();
      throw error;
    }
    service.ca = readFileSync(path.join(service.dataDir, 'ca.pem'));
    return service;
  }

  /** "https://127.0.0.1:<port>" */
  get baseUrl() {
    return `https://127.0.0.1:${this.port}`;
  }

  /** What the service printed so far. */
  output() {
    return this.child.output();
  }

  /**
   * One request to the service, its certificate checked against the service's own CA.
   * Resolves with {status, headers, body (text), json (parsed, or undefined)}.
   */
  request(method, pathAndQuery, { body, form, timeout = 20_000 } = {}) {
    return new Promise((resolve, reject) => {
      const headers = {};
      let payload;
      if (form !== undefined) {
        payload = new URLSearchParams(form).toString();
        headers['content-type'] = 'application/x-www-form-urlencoded';
      } else if (body !== undefined) {
        payload = JSON.stringify(body);
        headers['content-type'] = 'application/json';
      }
      const req = https.request(
        new URL(pathAndQuery, this.baseUrl),
        { method, headers, ca: this.ca, timeout },
        (res) => {
          const chunks = [];
          res.on('data', (chunk) => chunks.push(chunk));
          res.on('end', () => {
            const text = Buffer.concat(chunks).toString('utf8');
            let json;
            try {
              json = text ? JSON.parse(text) : undefined;
            } catch {
              json = undefined;
            }
            resolve({ status: res.statusCode, headers: res.headers, body: text, json });
          });
          res.on('error', reject);
        },
      );
      req.on('timeout', () => req.destroy(new Error(`${method} ${pathAndQuery}: no answer in ${timeout} ms`)));
      req.on('error', reject);
      if (payload !== undefined) req.write(payload);
      req.end();
    });
  }

  async control(method, pathAndQuery, body) {
    const reply = await this.request(method, pathAndQuery, { body });
    if (reply.status >= 300) throw new Error(`dev service control ${pathAndQuery} answered ${reply.status}`);
    return reply.json;
  }

  /** The requests the service has seen, oldest first: {method, path, query, bearer, tenant, status}. */
  requests() {
    return this.control('GET', '/_dev/requests');
  }

  clearRequests() {
    return this.control('DELETE', '/_dev/requests');
  }

  /** How many requests with this method and path the service has seen. */
  async count(method, pathname) {
    return (await this.requests()).filter((r) => r.method === method && r.path === pathname).length;
  }

  /** A fault for the next requests to a path (see the service's /_dev/faults). */
  fault(fault) {
    return this.control('POST', '/_dev/faults', fault);
  }

  /** Ends the faults, also the delays under way of those given `held: true`. */
  clearFaults() {
    return this.control('DELETE', '/_dev/faults');
  }

  /**
   * An order the office opens now in the company's order book: the members given (customerId,
   * customerCode, orderNumber, orderYear, status, ...), the rest made up. Resolves with the order.
   */
  addOrder(tenantId, order) {
    return this.control('POST', '/_dev/records/orders', { tenantId, order });
  }

  /**
   * A customer the office adds now, at the end of the company's customer list (its last page):
   * `displayName` and any of id, accountCode, balance, currency. Resolves with the customer.
   */
  addCustomer(tenantId, customer) {
    return this.control('POST', '/_dev/records/customers', { tenantId, customer });
  }

  /** Back to the demo records: no sessions, pairings, faults, logged requests or objects. */
  reset() {
    return this.control('POST', '/_dev/reset');
  }

  /**
   * What the user does in the browser with the connect page the program opened: loads it and
   * confirms the sign-in as `email`. Resolves with the code the page shows, which the program
   * shows too; throws when the page or the confirmation is refused.
   */
  async confirmSignIn(connectUrl, email = DEMO_USER) {
    const url = new URL(connectUrl);
    if (url.origin !== this.baseUrl) throw new Error(`${connectUrl} is not this service's page`);
    const page = await this.request('GET', url.pathname + url.search);
    if (page.status !== 200) throw new Error(`the connect page answered ${page.status}`);
    const code = /class="code">([^<]*)</.exec(page.body)?.[1];
    const confirmed = await this.request('POST', '/desktop/connect/confirm', {
      form: { id: url.searchParams.get('id') ?? '', email },
    });
    if (confirmed.status !== 200) throw new Error(`the confirmation answered ${confirmed.status}`);
    return code;
  }

  async stop() {
    if (this.child) await this.child.stop();
    if (this.dir) rmSync(this.dir, { recursive: true, force: true });
  }
}
