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

/**
 * The parts of a multipart/byteranges body, in the order they come: each part's head ends at
 * its empty line, and its Content-Range tells how many bytes follow.
 */
function byterangeParts(body: Uint8Array): Uint8Array[] {
  const parts: Uint8Array[] = [];
  const decoder = new TextDecoder();
  for (let at = indexOf(body, [45, 45], 0); at >= 0; ) {
    const headEnd = indexOf(body, crlf2, at);
    if (headEnd < 0) break;
    const head = decoder.decode(body.subarray(at, headEnd));
    const range = /content-range:\s*bytes (\d+)-(\d+)\//i.exec(head);
    if (!range) break;
    const start = headEnd + 4;
    const end = start + Number(range[2]) - Number(range[1]) + 1;
    if (end > body.byteLength) throw new Error("a part is cut short");
    parts.push(body.subarray(start, end));
    // "\r\n--" and the boundary of the next part, or of the end.
    at = end + 2;
  }
  return parts;
}

/** The bytes of each of the ranges, all read in one request. */
export async function fetchRanges(url: string, ranges: readonly Range[]): Promise<Uint8Array[]> {
  const response = await rangeResponse(url, ranges);
  const body = new Uint8Array(await response.arrayBuffer());
  // Several ranges of which only one could be served come as that one.
  const multipart = response.headers.get("Content-Type")?.startsWith("multipart/byteranges");
  const parts = multipart ? byterangeParts(body) : [body];
  if (parts.length !== ranges.length) throw new Error("the ranges did not all come");
  return parts;
}
