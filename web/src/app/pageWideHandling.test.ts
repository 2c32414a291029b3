import { describe, expect, it } from "vitest";

import { installPageWideHandling } from "./pageWideHandling";

installPageWideHandling(window);

const cancelled = (event: Event) => {
  document.body.dispatchEvent(event);
  return event.defaultPrevented;
};
const key = (init: KeyboardEventInit) =>
  new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });

describe("page-wide handling", () => {
  it("suppresses the context menu", () => {
    expect(cancelled(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }))).toBe(true);
  });

  it.each([
    ["F5", { key: "F5" }, true],
    ["Ctrl+R", { key: "r", ctrlKey: true }, true],
    ["Ctrl+Shift+R", { key: "R", ctrlKey: true, shiftKey: true }, true],
    ["R alone", { key: "r" }, false],
    ["Ctrl+Z", { key: "z", ctrlKey: true }, false],
  ])("%s swallowed: %s", (_, init, swallowed) => {
    expect(cancelled(key(init))).toBe(swallowed);
  });
});
