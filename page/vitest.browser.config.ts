import { defineConfig } from 'vitest/config';

// Browser tests: Node drives Chromium against the built page.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/global-setup.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A poll waits for what the page does; on a busy machine thirty pages read one after another
    // take longer than the default second.
    expect: { poll: { timeout: 15_000 } },
  },
});
