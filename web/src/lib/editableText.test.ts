import { describe, expect, it } from "vitest";

import { shownText } from "./editableText";

describe("shownText", () => {
  it.each([
    ["plain text", "Xin chào", "Xin chào"],
    ["line-break elements", "a<br>b<br>c", "a\nb\nc"],
    ["a last line break, which shows no line", "a<br>", "a"],
    ["two last line breaks: an empty last line", "a<br><br>", "a\n"],
    ["the browser's blocks for new lines", "Một<div>Hai</div><div>Ba</div>", "Một\nHai\nBa"],
    ["an empty line held open by its block", "Một<div>Hai</div><div><br></div><div>Ba</div>", "Một\nHai\n\nBa"],
    ["an empty last line the caret is on", "Một<div><br></div>", "Một\n"],
    ["a line break before a block", "a<br><div>b</div>", "a\nb"],
    ["text after a block", "<div>a</div>b", "a\nb"],
    ["an editor emptied by the browser", "<br>", ""],
    ["an editor emptied into a block", "<div><br></div>", ""],
    ["chips and marks inside a line", 'a <span class="punc-marker-pipe">|</span> <mark>b</mark>', "a | b"],
  ])("%s", (_, markup, text) => {
    const editor = document.createElement("div");
    editor.innerHTML = markup;
    expect(shownText(editor)).toBe(text);
  });
});
