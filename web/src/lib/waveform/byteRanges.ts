// Byte ranges of a file on the asset server: several ranges in one request, answered as one
// multipart/byteranges body.

export type Range = readonly [first: number, last: number];

/** One asset's answer to a request for a range. */
export async function rangeResponse(url: string, ranges: readonly Range[]): Promise<Response> {
  const spec = ranges.map(([first, last]) => `${first}-${last}`).join(",");
  const response = await fetch(url, { cache: "no-store", headers: { Range: `bytes=${spec}` } });
  if (response.status !== 206) throw new Error(`HTTP ${response.status} for a range`);
  return response;
}

const crlf2 = [13, 10, 13, 10];

function indexOf(bytes: Uint8Array, pattern: ArrayLike<number>, from: number): number {
  outer: for (let at = from; at + pattern.length <= bytes.byteLength; at++) {
    for (let i = 0; i < pattern.length; i++) if (bytes[at + i] !== pattern[i]) continue outer;
    return at;
  }
  return -1;
}

/** The bytes of the file that one part of an answer holds, from its first byte on. */
interface ServedPart {
  first: number;
  bytes: Uint8Array;
}

/** The first byte of a Content-Range value and the number of bytes it tells; null for none. */
function servedRange(text: string | null): { first: number; length: number } | null {
  const range = /^\s*bytes (\d+)-(\d+)\//i.exec(text ?? "");
  return range && { first: Number(range[1]), length: Number(range[2]) - Number(range[1]) + 1 };
}

/**
 * The parts of a multipart/byteranges body, in the order they come: each part's head ends at
 * its empty line, and its Content-Range tells where its bytes lie and how many follow.
 */
function byterangeParts(body: Uint8Array): ServedPart[] {
  const parts: ServedPart[] = [];
  const decoder = new TextDecoder();
  for (let at = indexOf(body, [45, 45], 0); at >= 0; ) {
    const headEnd = indexOf(body, crlf2, at);
    if (headEnd < 0) break;
    const head = decoder.decode(body.subarray(at, headEnd));
    const range = servedRange(/^content-range:(.*)$/im.exec(head)?.[1] ?? null);
    if (!range) break;
    const start = headEnd + 4;
    const end = start + range.length;
    if (end > body.byteLength) throw new Error("a part is cut short");
    parts.push({ first: range.first, bytes: body.subarray(start, end) });
    // "\r\n--" and the boundary of the next part, or of the end.
    at = end + 2;
  }
  return parts;
}

/** The bytes of each of the ranges, all read in one request. */
export async function fetchRanges(url: string, ranges: readonly Range[]): Promise<Uint8Array[]> {
  const response = await rangeResponse(url, ranges);
  const body = new Uint8Array(await response.arrayBuffer());
  const multipart = response.headers.get("Content-Type")?.startsWith("multipart/byteranges");
  // Several ranges of which only one could be served, or that all overlap or touch, come as
  // that one, told by the answer's own Content-Range.
  const single = multipart ? null : servedRange(response.headers.get("Content-Range"));
  const parts = multipart
    ? byterangeParts(body)
    : single
      ? [{ first: single.first, bytes: body }]
      : [];
  // The server serves ranges that overlap or touch as one part: each range is cut from the part
  // that holds its first byte (a part ends early only where the file does).
  return ranges.map(([first, last]) => {
    const part = parts.find((p) => p.first <= first && first < p.first + p.bytes.byteLength);
    if (!part) throw new Error("the ranges did not all come");
    return part.bytes.subarray(first - part.first, last - part.first + 1);
  });
}
