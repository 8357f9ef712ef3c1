import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy* and waitFor wait for what the page does; a busy machine may take longer than their
// default second to get there.
configure({ asyncUtilTimeout: 10_000 });

afterEach(cleanup);
