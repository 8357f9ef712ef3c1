// Another computer of the same company, talking to the test's dev service the way the program
// does: a browser sign-in of its own (pairing with a proof key, confirmed, exchanged for tokens),
// then one company's order book and its Tolvu object store: list, download and upload. A test uses
// it to look at the service from outside and to change a file there, as a colleague would.

import { createHash, randomBytes } from 'node:crypto';
import https from 'node:https';

import { DEMO_USER } from './dev-service.mjs';

const OBJECTS = '/api/desktop/workspace/objects';
const OBJECT = '/api/desktop/workspace/object';

export class OtherComputer {
  /** Signs `email` in on `service` and works in the company `tenantId`. */
  static async signIn(service, tenantId, email = DEMO_USER) {
    const verifier = randomBytes(32).toString('base64url');
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const started = await service.request('POST', '/desktop/pairings', { body: { challenge } });
    if (started.status !== 200) throw new Error(`the pairing answered ${started.status}: ${started.body}`);
    const confirmed = await service.request('POST', '/desktop/connect/confirm', {
      form: { id: started.json.id, email },
    });
    if (confirmed.status !== 200) throw new Error(`the confirmation answered ${confirmed.status}`);
    const tokens = await service.request('POST', '/desktop/pairings/exchange', {
      body: { deviceName: 'Diğer bilgisayar', id: started.json.id, verifier },
    });
    if (tokens.status !== 200) throw new Error(`the exchange answered ${tokens.status}: ${tokens.body}`);
    const other = new OtherComputer();
    other.service = service;
    other.tenantId = tenantId;
    other.accessToken = tokens.json.accessToken;
    return other;
  }

  /** Every order of the company's book, in the service's order, read page by page. */
  async orders() {
    const all = [];
    for (let page = 1; ; page += 1) {
      const reply = await this.#send('GET', `/desktop/records?customerPage=1&orderPage=${page}`);
      if (reply.status !== 200) throw new Error(`the records answered ${reply.status}: ${reply.body.toString()}`);
      const records = JSON.parse(reply.body.toString('utf8'));
      all.push(...records.orders);
      if (!records.ordersHasMore) return all;
    }
  }

  /** Every object below `prefix`: [{path, etag, size, modifiedAt}], all pages. */
  async list(prefix) {
    const items = [];
    let after = '';
    for (;;) {
      const query = new URLSearchParams({ prefix, limit: '1000' });
      if (after) query.set('after', after);
      const reply = await this.#send('GET', `${OBJECTS}?${query}`);
      if (reply.status !== 200) throw new Error(`the listing answered ${reply.status}: ${reply.body.toString()}`);
      const page = JSON.parse(reply.body.toString('utf8'));
      items.push(...page.items);
      if (!page.hasMore || !page.next) return items;
      after = page.next;
    }
  }

  /** The object's bytes, or null when there is none. */
  async download(key) {
    const reply = await this.#send('GET', `${OBJECT}?${new URLSearchParams({ path: key })}`);
    if (reply.status === 404) return null;
    if (reply.status !== 200) throw new Error(`the download of ${key} answered ${reply.status}`);
    return reply.body;
  }

  /**
   * Stores `content` under `key`: over the version `etag` when given (as a changed file), else as
   * a new object. Resolves with the new etag.
   */
  async upload(key, content, { etag } = {}) {
    const boundary = `kelpo-${randomBytes(8).toString('hex')}`;
    const name = key.split('/').pop();
    const body = Buffer.concat([
      Buffer.from(
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${encodeURIComponent(name)}"\r\n` +
          'Content-Type: application/octet-stream\r\n\r\n',
      ),
      Buffer.from(content),
      Buffer.from(`\r\n--${boundary}--\r\n`),
    ]);
    const headers = { 'content-type': `multipart/form-data; boundary=${boundary}` };
    if (etag) headers['if-match'] = etag;
    else headers['if-none-match'] = '*';
    const reply = await this.#send('PUT', `${OBJECT}?${new URLSearchParams({ path: key })}`, { body, headers });
    if (reply.status !== 200) throw new Error(`the upload of ${key} answered ${reply.status}: ${reply.body}`);
    return JSON.parse(reply.body.toString('utf8')).etag;
  }

  #send(method, pathAndQuery, { body, headers = {} } = {}) {
    return new Promise((resolve, reject) => {
      const req = https.request(
        new URL(pathAndQuery, this.service.baseUrl),
        {
          method,
          ca: this.service.ca,
          timeout: 20_000,
          headers: { authorization: `Bearer ${this.accessToken}`, 'x-tenant-id': this.tenantId, ...headers },
        },
        (res) => {
          const chunks = [];
          res.on('data', (chunk) => chunks.push(chunk));
          res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
          res.on('error', reject);
        },
      );
      req.on('timeout', () => req.destroy(new Error(`${method} ${pathAndQuery}: no answer`)));
      req.on('error', reject);
      if (body !== undefined) req.write(body);
      req.end();
    });
  }
}
