import { describe, expect, it } from "vitest";

import { escapeHtml, markProsody } from "./textMarkup";

describe("escapeHtml and markProsody", () => {
  it.each([
    ["ampersand first, so typed entities stay text", "&lt; & <b>", "&amp;lt; &amp; &lt;b&gt;"],
    ["every kind of line break", "a\nb\r\nc\rd", "a<br>b<br>c<br>d"],
    ["markers stay plain", "a | b... !", "a | b... !"],
  ])("escapeHtml: %s", (_, text, markup) => {
    expect(escapeHtml(text)).toBe(markup);
  });

  const pipe = '<span class="punc-marker-pipe">|</span>';
  const ellipsis = '<span class="punc-marker-ellipsis">...</span>';
  const open = '<span class="punc-marker-bracket">[</span>';
  const close = '<span class="punc-marker-bracket">]</span>';
  const excl = '<span class="punc-marker-excl">!</span>';

  it.each([
    ["four dots: one chip and a plain dot", "Chờ....", `Chờ${ellipsis}.`],
    ["six dots: two chips", "......", `${ellipsis}${ellipsis}`],
    ["brackets each on their own", "[vui]", `${open}vui${close}`],
    ["every marker", "A | b... [c]!", `A ${pipe} b${ellipsis} ${open}c${close}${excl}`],
    ["markup in the text stays text", "<i>|</i>\n", `&lt;i&gt;${pipe}&lt;/i&gt;<br>`],
  ])("markProsody: %s", (_, text, markup) => {
    expect(markProsody(text)).toBe(markup);
  });

  it("leaves the text of the markup as it was", () => {
    const text = "Giá <10> & [x] | y.... z!";
    const element = document.createElement("div");
    element.innerHTML = markProsody(text);
    expect(element.textContent).toBe(text);
  });
});
