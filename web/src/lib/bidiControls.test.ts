import { describe, expect, it } from "vitest";

import { isolatedName, withoutBidiControls, withVisibleBidiControls } from "./bidiControls";

describe("direction controls in names", () => {
  it.each([
    ["a right-to-left override", "\u202Egnp.wav.wav", "[U+202E]gnp.wav.wav", "gnp.wav.wav"],
    [
      "every embedding, override and pop",
      "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef",
      "a[U+202A]b[U+202B]c[U+202C]d[U+202D]e[U+202E]f",
      "abcdef",
    ],
    [
      "every isolate and its end",
      "\u2066a\u2067b\u2068c\u2069",
      "[U+2066]a[U+2067]b[U+2068]c[U+2069]",
      "abc",
    ],
    ["the marks", "\u200Ea\u200Fb\u061Cc", "[U+200E]a[U+200F]b[U+061C]c", "abc"],
    ["Vietnamese letters and spaces", "Bản tin số 1.wav", "Bản tin số 1.wav", "Bản tin số 1.wav"],
    ["right-to-left letters, which are no controls", "שלום.wav", "שלום.wav", "שלום.wav"],
    ["the zero-width joiners beside the marks", "a\u200Cb\u200Dc", "a\u200Cb\u200Dc", "a\u200Cb\u200Dc"],
    ["nothing", "", "", ""],
  ])("%s", (_, name, visible, without) => {
    expect(withVisibleBidiControls(name)).toBe(visible);
    expect(withoutBidiControls(name)).toBe(without);
  });

  it("isolates a name whose own end of isolate cannot close the isolation early", () => {
    expect(isolatedName("a\u2069\u202Eb")).toBe("\u2068a[U+2069][U+202E]b\u2069");
    expect(isolatedName("job 1")).toBe("\u2068job 1\u2069");
  });
});
