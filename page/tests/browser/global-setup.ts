// Checks that the page was built and builds the test harness next to it, with
// the same build options, into a temporary folder.
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { pageBuildOptions } from '../../vite.config';
import { CHROMIUM } from './chromium';

const PAGE = resolve(import.meta.dirname, '../..');

declare module 'vitest' {
  export interface ProvidedContext {
    distDir: string;
    harnessDir: string;
  }
}

export default async function setup(project: TestProject) {
  const distDir = join(PAGE, 'dist');
  if (!existsSync(join(distDir, 'index.html'))) {
    throw new Error(`${distDir} has no built page: run "npm run build" first`);
  }
  if (!existsSync(CHROMIUM)) throw new Error(`no Chromium at ${CHROMIUM}`);
  const harnessDir = await mkdtemp(join(tmpdir(), 'kelpo-harness-'));
  await build({
    configFile: false,
    root: join(PAGE, 'harness'),
    base: '/',
    logLevel: 'warn',
    esbuild: { jsx: 'automatic' },
    // The shipped page's public files (the logo) beside the harness, as in dist/.
    publicDir: join(PAGE, 'public'),
    build: { ...pageBuildOptions, outDir: harnessDir, emptyOutDir: true },
  });
  project.provide('distDir', distDir);
  project.provide('harnessDir', harnessDir);
  return async () => {
    await rm(harnessDir, { recursive: true, force: true });
  };
}
