import { defineConfig } from 'vitest/config';

// Build options shared by the shipped page and the test harness page, so that
// the harness runs the same kind of output under the same content policy.
export const pageBuildOptions = {
  // The content policy allows images only from the page's own origin: no data: URLs.
  assetsInlineLimit: 0,
  sourcemap: false,
  // The preload helper would only fetch extra chunks; there are none.
  modulePreload: { polyfill: false },
  target: 'es2022',
  reportCompressedSize: false,
} as const;

export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: { ...pageBuildOptions, outDir: 'dist', emptyOutDir: true },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'tests/unit/**/*.test.ts'],
    environment: 'jsdom',
    setupFiles: ['src/test/setup.ts'],
    // The tests wait for what the page does, never for a time; these limits only end a test that
    // hangs, and are wide enough for a machine busy with several builds and test runs at once.
    testTimeout: 60_000,
    expect: { poll: { timeout: 30_000 } },
  },
});
