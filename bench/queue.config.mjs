// vitest configuration of bench/queue.
export default {
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: ['queue.measure.mjs'],
    environment: 'node',
    testTimeout: 300000,
  },
};
