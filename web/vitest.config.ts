import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  // Component tests may start the local test platform, which lives beside the page.
  server: { fs: { allow: [".", "../testing"] } },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    restoreMocks: true,
    // A bound for a test that hangs, not a speed goal: on a loaded machine
    // jsdom and the component trees take several times their usual time.
    testTimeout: 30_000,
  },
});
