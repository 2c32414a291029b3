import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

// The built page is packed into the program and served from its own scheme.
export default defineConfig({
  plugins: [tailwindcss()],
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      onwarn(warning, warn) {
        // The toolkit's modules mark themselves for server rendering, which this page has not.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE" && warning.message.includes('"use client"')) return;
        warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Tests wait for conditions, not for time: the screens' on the fake clock, where a wait that
    // is never met fails after a second of fake time. The wall-clock limit only has to stop a
    // test that hangs, and must not catch the slowest screen tests on a machine whose cores are
    // all busy, where they take five to eight times as long as on an idle one.
    testTimeout: 30_000,
  },
});
