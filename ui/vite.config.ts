/// <reference types="vitest/config" />
import { availableParallelism } from "node:os";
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
    // A guard against a hang only (as testing/hangGuard.ts): on a busy
    // machine a screen test's first render alone can pass the default 5 s.
    testTimeout: 600_000,
    hookTimeout: 600_000,
    teardownTimeout: 600_000,
    // A worker gives up on a progress report the main process has not taken
    // within a minute and fails the run though every test passed: the runner
    // sends such a report again. Each worker is a process of its own with its
    // own jsdom, and the main process serves them all (transforms, reports):
    // at most half the cores, never more than four, keeps it answering on a
    // machine already busy with builds.
    runner: "./testing/steadyRunner.ts",
    pool: "forks",
    maxWorkers: Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2))),
    minWorkers: 1,
  },
});
