/// <reference types="vitest/config" />
import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The pages are compiled into the desktop program and served from memory, so
// nothing may be fetched from elsewhere: every asset stays a file of its own
// (the content-security policy refuses data: fonts and scripts).
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(__dirname, "index.html"),
        splash: resolve(__dirname, "splash.html"),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // A guard against a hang only: on a busy machine a screen test's first
    // render alone can pass the default 5 s.
    testTimeout: 30_000,
  },
});
