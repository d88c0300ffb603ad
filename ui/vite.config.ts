import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The page runs inside Qt 6.4 WebEngine, whose Chromium is version 102.
export default defineConfig({
  plugins: [react()],
  base: "./",
  build: {
    target: "chrome102",
    cssTarget: "chrome102",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    globals: false,
    setupFiles: ["./src/test-setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    // A guard against a hung test, not a speed target: a whole-page render can take seconds on a
    // busy shared machine.
    testTimeout: 20_000,
  },
});
