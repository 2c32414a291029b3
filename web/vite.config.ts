import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import tailwindcss from "@tailwindcss/vite";
import { defineConfig, type Plugin } from "vitest/config";

const source = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The icon belongs to the packed page whether or not a screen shows it yet.
function productIcon(): Plugin {
  return {
    name: "product-icon",
    apply: "build",
    generateBundle() {
      this.emitFile({
        type: "asset",
        name: "sorelvian-icon.ico",
        source: readFileSync(source("./src/assets/sorelvian-icon.ico")),
      });
    },
  };
}

// The built page is packed into the program and served from its own scheme.
export default defineConfig({
  plugins: [tailwindcss(), productIcon()],
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
  },
});
