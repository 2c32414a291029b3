// Every test file: the DOM matchers of jest-dom, and after each test a clean document, no
// shell, real timers, and the spied functions and stubbed globals restored, so no file has to
// undo its own.
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

import { removeShell } from "./fakeShell";

afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});
