import { describe, expect, it, vi } from "vitest";

import { serveRanges } from "../../test/audioFiles";
import { fetchRanges } from "./byteRanges";

const file = Uint8Array.from({ length: 100 }, (_, i) => i);

describe("byte ranges", () => {
  it("asks for every range in one request and gives each its own bytes, in order", async () => {
    const asked = serveRanges(file);
    const parts = await fetchRanges("http://x/a.wav", [
      [10, 12],
      [50, 50],
      [97, 99],
    ]);
    expect(asked).toEqual(["bytes=10-12,50-50,97-99"]);
    expect(parts.map((part) => [...part])).toEqual([[10, 11, 12], [50], [97, 98, 99]]);
  });

  const encoder = new TextEncoder();
  const multipart = (body: string) =>
    new Response(encoder.encode(body), {
      status: 206,
      headers: { "Content-Type": "multipart/byteranges; boundary=b" },
    });

  const partOf = (first: number, last: number) =>
    `--b\r\nContent-Range: bytes ${first}-${last}/100\r\n\r\n` +
    String.fromCharCode(...file.slice(first, last + 1));

  it.each([
    [
      "overlapping ranges served as one part",
      [
        [0, 9],
        [5, 14],
        [40, 44],
      ] as const,
      () => multipart(`${partOf(0, 14)}\r\n${partOf(40, 44)}\r\n--b--\r\n`),
    ],
    [
      "touching ranges served as a single range",
      [
        [10, 19],
        [20, 29],
      ] as const,
      () =>
        new Response(file.slice(10, 30), {
          status: 206,
          headers: { "Content-Range": "bytes 10-29/100" },
        }),
    ],
    [
      "merged parts that come before the others",
      [
        [60, 69],
        [0, 4],
        [62, 70],
      ] as const,
      () => multipart(`${partOf(60, 70)}\r\n${partOf(0, 4)}\r\n--b--\r\n`),
    ],
  ])("cuts each range from the part that holds it: %s", async (_, ranges, answer) => {
    vi.stubGlobal("fetch", async () => answer());
    const parts = await fetchRanges("http://x/a.wav", ranges);
    expect(parts.map((part) => [...part])).toEqual(
      ranges.map(([first, last]) => [...file.slice(first, last + 1)]),
    );
  });

  it.each([
    ["a server without ranges", () => new Response(file), "HTTP 200 for a range"],
    [
      "one range served for two",
      () => new Response(file.slice(0, 3), { status: 206, headers: { "Content-Range": "bytes 0-2/100" } }),
      "the ranges did not all come",
    ],
    [
      "a single range without its Content-Range",
      () => new Response(file.slice(0, 3), { status: 206 }),
      "the ranges did not all come",
    ],
    [
      "a part shorter than its range",
      () => multipart("--b\r\nContent-Range: bytes 0-2/100\r\n\r\nab"),
      "a part is cut short",
    ],
  ])("fails for %s", async (_, answer, failure) => {
    vi.stubGlobal("fetch", async () => answer());
    await expect(
      fetchRanges("http://x/a.wav", [
        [0, 2],
        [5, 7],
      ]),
    ).rejects.toThrow(failure);
  });
});
