// Audio files for the waveform's tests, and a stand-in for the asset server that serves them.

import { vi } from "vitest";

/** A 16-bit PCM RIFF file holding the samples in its first channel and their negation in the
 * second, with an extra chunk of odd length before the data. */
export function wavFile(samples: number[], channels = 2): Uint8Array {
  const extra = 3;
  const data = samples.length * channels * 2;
  const bytes = new Uint8Array(12 + 24 + 8 + extra + 1 + 8 + data);
  const view = new DataView(bytes.buffer);
  const text = (at: number, value: string) =>
    [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, bytes.length - 8, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, 22050, true);
  view.setUint32(28, 22050 * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  text(36, "LIST");
  view.setUint32(40, extra, true);
  const dataAt = 44 + extra + 1;
  text(dataAt, "data");
  view.setUint32(dataAt + 4, data, true);
  samples.forEach((sample, i) => {
    view.setInt16(dataAt + 8 + i * channels * 2, sample, true);
    if (channels > 1) view.setInt16(dataAt + 10 + i * channels * 2, -sample, true);
  });
  return bytes;
}

/** Serves the bytes in pieces of the given length, so frames and the header straddle them. */
export function serve(bytes: Uint8Array, piece: number) {
  const fetch = vi.fn(async (_url: string, _init?: RequestInit) => {
    let at = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (at >= bytes.length) return controller.close();
        controller.enqueue(bytes.slice(at, (at += piece)));
      },
    });
    return new Response(body);
  });
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

/** Serves byte ranges of the bytes, several at once as multipart/byteranges; gives the Range
 * headers asked. Never the whole file: a long file must not be read whole. */
export function serveRanges(bytes: Uint8Array): string[] {
  const asked: string[] = [];
  const encoder = new TextEncoder();
  vi.stubGlobal("fetch", async (_url: string, init?: RequestInit) => {
    const range = new Headers(init?.headers).get("Range");
    if (!range) throw new Error("a long file is never read whole");
    asked.push(range);
    const parts = range
      .slice("bytes=".length)
      .split(",")
      .map((spec) => spec.split("-").map(Number))
      .map(([first, last]) => [first, Math.min(last, bytes.length - 1)]);
    const contentRange = ([first, last]: number[]) => `bytes ${first}-${last}/${bytes.length}`;
    if (parts.length === 1)
      return new Response(bytes.slice(parts[0][0], parts[0][1] + 1), {
        status: 206,
        headers: { "Content-Range": contentRange(parts[0]) },
      });
    const pieces = parts.flatMap((part, i) => [
      encoder.encode(`${i ? "\r\n" : ""}--b\r\nContent-Type: audio/x\r\nContent-Range: ${contentRange(part)}\r\n\r\n`),
      bytes.slice(part[0], part[1] + 1),
    ]);
    pieces.push(encoder.encode("\r\n--b--\r\n"));
    const body = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
    pieces.reduce((at, piece) => (body.set(piece, at), at + piece.length), 0);
    return new Response(body, {
      status: 206,
      headers: { "Content-Type": "multipart/byteranges; boundary=b" },
    });
  });
  return asked;
}

// 280 samples rising by one: bucket k holds 2k and 2k + 1, so its peak is 2k + 1.
export const ramp = Array.from({ length: 280 }, (_, i) => i);
export const rampHeights = Array.from({ length: 140 }, (_, k) => Math.round(((2 * k + 1) / 279) * 80 + 15));
