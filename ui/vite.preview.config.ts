// Builds preview.html (the page over an in-memory backend) into dist-preview/, with the same
// browser target as the real page. The app's own build (vite.config.ts) never includes it.
import { defineConfig, mergeConfig } from "vite";
import base from "./vite.config";

export default mergeConfig(
  base,
  defineConfig({
    build: {
      outDir: "dist-preview",
      rollupOptions: { input: "preview.html" },
    },
    preview: { host: "127.0.0.1", port: 4174, strictPort: true },
  }),
);
