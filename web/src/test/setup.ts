// Every test file: the DOM matchers of jest-dom, and after each test a clean document, no
// shell, real timers, and the spied functions and stubbed globals restored, so no file has to
// undo its own.
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

import { removeShell } from "./fakeShell";

// The testing library moves fake timers only when it finds jest's. Handed vitest's clock under
// that name, its waits and the settling after each user-event call advance the fake clock,
// where they would otherwise wait for a timer that never fires.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

// The page loads the speech API, the updater, the process control and the diff on first use.
// Loaded here beforehand, a flow's first use of one settles like any other promise, and no test
// waits on the module runner's real time for it.
await Promise.all([
  import("../lib/tts"),
  import("../shell/updater"),
  import("../shell/process"),
  import("../app/diffOnDemand").then((diff) => diff.loadDiff()),
]);

// jsdom lays nothing out: the library's scrolling view gets the height a window would give it,
// so that its list draws the rows that would be on screen.
export const listViewportHeight = 400;
const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
Object.defineProperty(HTMLElement.prototype, "clientHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return this.hasAttribute("data-list-viewport") ? listViewportHeight : clientHeight.get!.call(this);
  },
});

afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});
