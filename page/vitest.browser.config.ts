import { defineConfig } from 'vitest/config';

// Browser tests: Node drives Chromium against the built page.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/global-setup.ts'],
    fileParallelism: false,
    // Bounds for a test that hangs, not for its pace: on a machine running the timing hunt a
    // test that takes 2 s alone took more than a minute.
    testTimeout: 180_000,
    hookTimeout: 180_000,
    // A poll waits for what the page does; on a busy machine thirty pages read one after another
    // take longer than the default second.
    expect: { poll: { timeout: 15_000 } },
  },
});
