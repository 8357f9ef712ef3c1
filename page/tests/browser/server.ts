// Serves a built page on loopback the way the native host serves it from memory:
// the same lookup fallbacks, content types and policy header on HTML answers.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import type { AddressInfo } from 'node:net';

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export interface PageServer {
  origin: string;
  requests: string[];
  close(): Promise<void>;
}

async function is_file(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

async function find(root: string, urlPath: string): Promise<string | null> {
  const relative = normalize(decodeURIComponent(urlPath)).replace(/^[/\\]+/, '');
  if (relative.split(sep).includes('..')) return null;
  const candidates = [
    relative === '' ? 'index.html' : relative,
    `${relative}.html`,
    join(relative, 'index.html'),
    'index.html',
  ];
  for (const candidate of candidates) {
    const path = join(root, candidate);
    if (await is_file(path)) return path;
  }
  return null;
}

export async function serve_page(root: string, htmlPolicy: string): Promise<PageServer> {
  const requests: string[] = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://localhost').pathname;
    requests.push(path);
    void find(root, path).then(async (file) => {
      if (!file) {
        res.writeHead(404).end();
        return;
      }
      const type = TYPES[extname(file)] ?? 'application/octet-stream';
      const headers: Record<string, string> = { 'Content-Type': type, 'Cache-Control': 'no-store' };
      if (type === 'text/html') headers['Content-Security-Policy'] = htmlPolicy;
      res.writeHead(200, headers).end(await readFile(file));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
