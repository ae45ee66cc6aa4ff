import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The engine shows nothing of a page until the page and every resource it is
// waiting on are in; the entry page already holds the first screen, so its
// script is asked for only once that screen has been drawn (a frame, then a
// task after it), and the window shows the screen without waiting for the
// script to load and run.
function scriptAfterFirstFrame(): Plugin {
  const moduleScript = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
  return {
    name: "script-after-first-frame",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const found = moduleScript.exec(html);
        if (!found?.[1]) throw new Error("the entry page has no module script to load later");
        const load =
          `const s=document.createElement("script");s.type="module";s.src=${JSON.stringify(found[1])};` +
          "document.head.append(s)";
        return html.replace(
          moduleScript,
          `<script>addEventListener("load",()=>requestAnimationFrame(()=>setTimeout(()=>{${load}})))</script>`,
        );
      },
    },
  };
}

// The native host embeds exactly three files (entry page, one script, one
// style sheet) and serves them from memory, so the build must never split
// code, copy a public folder or emit anything else.
export default defineConfig({
  plugins: [react(), scriptAfterFirstFrame()],
  base: "./",
  publicDir: false,
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    // One script by design: its size is no reason to split it.
    chunkSizeWarningLimit: 2048,
    // The executable carries the script Brotli-compressed, so what counts is
    // its size after compression. Terser's compressor (two passes, names left
    // alone) goes first, then the bundler's own minifier compresses again and
    // shortens the names: about 1.3 KB less after Brotli than the bundler's
    // alone.
    minify: "terser",
    terserOptions: { compress: { passes: 2 }, mangle: false },
    rolldownOptions: {
      output: {
        minify: true,
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
});
