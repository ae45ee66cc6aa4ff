import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The native host embeds exactly three files (entry page, one script, one
// style sheet) and serves them from memory, so the build must never split
// code, copy a public folder or emit anything else.
export default defineConfig({
  plugins: [react()],
  base: "./",
  publicDir: false,
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
});
