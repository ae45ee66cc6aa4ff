// vitest configuration of bench/transfers-panel: the page's own packages,
// found from web/, and a browser document from jsdom.
const bench = new URL(".", import.meta.url).pathname;
const web = new URL("../web/", import.meta.url).pathname;

export default {
  root: web,
  server: { fs: { allow: [web, bench] } },
  // Bare imports of this folder's files resolve as if they were in web/.
  resolve: {
    alias: [{ find: /^(react|react-dom|@testing-library\/react)(\/.*)?$/, replacement: `${web}node_modules/$1$2` }],
  },
  test: {
    dir: bench,
    include: ["transfers-panel.measure.tsx"],
    environment: "jsdom",
    testTimeout: 600000,
  },
};
