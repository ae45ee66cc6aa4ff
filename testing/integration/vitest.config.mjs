// Run from the repository root with web/'s vitest:
//   web/node_modules/.bin/vitest run --config testing/integration/vitest.config.mjs
export default {
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: ['*.test.mjs'],
    environment: 'node',
    testTimeout: 240000,
    hookTimeout: 60000,
  },
};
