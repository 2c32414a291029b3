import { describe, expect, it } from "vitest";

import { computeDiff, type DiffSegment } from "./wordDiff";

const eq = (text: string): DiffSegment => ({ type: "equal", text });
const add = (text: string): DiffSegment => ({ type: "added", text });
const rem = (text: string): DiffSegment => ({ type: "removed", text });

/** What every diff must hold: both texts come back, and no segment is empty or a repeat. */
function expectWellFormed(segments: DiffSegment[], oldText: string, newText: string) {
  const joined = (kind: DiffSegment["type"]) =>
    segments.filter((s) => s.type !== kind).map((s) => s.text).join("");
  expect(joined("removed")).toBe(newText);
  expect(joined("added")).toBe(oldText);
  if (oldText === newText) return;
  const faulty = segments.findIndex((s, k) => s.text === "" || s.type === segments[k - 1]?.type);
  expect(faulty).toBe(-1);
}

describe("computeDiff", () => {
  it.each<[string, string, string, DiffSegment[]]>([
    ["a text with itself", "Tôi có 5 quả táo.", "Tôi có 5 quả táo.", [eq("Tôi có 5 quả táo.")]],
    ["two empty texts", "", "", [eq("")]],
    ["from nothing", "", "Xin chào", [add("Xin chào")]],
    ["to nothing", "Xin chào", "", [rem("Xin chào")]],
    [
      "digits replaced by words: exactly four segments",
      "Tôi có 15 quả táo.",
      "Tôi có mười lăm quả táo.",
      [eq("Tôi có "), rem("15"), add("mười lăm"), eq(" quả táo.")],
    ],
    [
      "removed before added wherever tokens were replaced",
      "Ngày 2 và 3 nhé",
      "Ngày hai và ba nhé",
      [eq("Ngày "), rem("2"), add("hai"), eq(" và "), rem("3"), add("ba"), eq(" nhé")],
    ],
    [
      "punctuation only added",
      "Một hai ba",
      "Một, | hai ba",
      [eq("Một"), add(", |"), eq(" hai ba")],
    ],
    [
      "a date: words and spaces between the digits' tokens",
      "Hẹn 2/9 nhé",
      "Hẹn ngày hai tháng chín nhé",
      [eq("Hẹn "), rem("2/9"), add("ngày hai tháng chín"), eq(" nhé")],
    ],
    [
      "tokens are exact: case counts",
      "Hà Nội",
      "Hà nội",
      [eq("Hà "), rem("N"), add("n"), eq("ội")],
    ],
    [
      "a character outside the basic plane is never split",
      "Vui 😀 nhé",
      "Vui 😁 nhé",
      [eq("Vui "), rem("😀"), add("😁"), eq(" nhé")],
    ],
    [
      "nor when only its second half differs",
      "a𝐀b",
      "a🐀b",
      [eq("a"), rem("𝐀"), add("🐀"), eq("b")],
    ],
  ])("%s", (_, oldText, newText, expected) => {
    const segments = computeDiff(oldText, newText);
    expect(segments).toEqual(expected);
    expectWellFormed(segments, oldText, newText);
  });

  it("counts in UTF-16 code units: an emoji before the change moves nothing", () => {
    const segments = computeDiff("😀😀 3 cái", "😀😀 ba cái");
    expect(segments[0]).toEqual(eq("😀😀 "));
    expect(segments[0].text.length).toBe(5);
  });

  // Sentences as normalisation writes them: the digits of each become words.
  const sentences = (count: number, spoken: boolean) =>
    Array.from({ length: count }, (_, k) => {
      const n = k % 90;
      const number = spoken ? `số ${["không", "một", "hai", "ba", "bốn"][n % 5]} mươi` : String(n);
      return `Câu thứ ${k} có ${number} người đi chợ sáng ngày ${k % 28}/${k % 12}, trời đẹp.\n`;
    }).join("");

  it("computes the same diff in bounded memory where the whole table fits too", () => {
    const oldText = sentences(40, false);
    const newText = sentences(40, true);
    const exact = computeDiff(oldText, newText);
    expect(exact.filter((s) => s.type === "added")).toHaveLength(40);
    // A table limit of 400 cells makes every stretch of more than about 20 tokens anchor.
    expect(computeDiff(oldText, newText, 400)).toEqual(exact);
  });

  it("gives well-formed segments on a huge input with nothing to anchor on", () => {
    // Few words, repeated without order: no run of tokens is found once on each side.
    const words = ["một", "hai", "ba"];
    const oldText = Array.from({ length: 60_000 }, (_, k) => words[(k * 7) % 3]).join(" ");
    const newText = Array.from({ length: 60_000 }, (_, k) => words[(k * k) % 3]).join(" ");
    const segments = computeDiff(oldText, newText);
    expectWellFormed(segments, oldText, newText);
    expect(segments.some((s) => s.type === "equal")).toBe(true);
  });

  it("finds the changes of a long text normalised throughout", () => {
    const oldText = sentences(3000, false);
    const newText = sentences(3000, true);
    const segments = computeDiff(oldText, newText);
    expectWellFormed(segments, oldText, newText);
    // The words of every spoken number are added; nothing of the shared text is.
    const added = segments.filter((s) => s.type === "added").map((s) => s.text);
    expect(added.every((text) => /^(số (không|một|hai|ba|bốn) mươi)$/.test(text))).toBe(true);
  });
});
