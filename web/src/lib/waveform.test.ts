import { afterEach, describe, expect, it, vi } from "vitest";

import { barHeights, bucketPeaks, fallbackHeights, waveformOf } from "./waveform";

/** A 16-bit PCM RIFF file holding the samples in its first channel and their negation in the
 * second, with an extra chunk of odd length before the data. */
function wavFile(samples: number[], channels = 2): Uint8Array {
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
function serve(bytes: Uint8Array, piece: number) {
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
function serveRanges(bytes: Uint8Array): string[] {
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

afterEach(() => vi.unstubAllGlobals());

// 280 samples rising by one: bucket k holds 2k and 2k + 1, so its peak is 2k + 1.
const ramp = Array.from({ length: 280 }, (_, i) => i);
const rampHeights = Array.from({ length: 140 }, (_, k) => Math.round(((2 * k + 1) / 279) * 80 + 15));

describe("peaks and heights", () => {
  it.each([
    ["a silent file", new Array(1000).fill(0)],
    ["fewer than 140 samples", [0.5, -0.9, 0.3]],
  ])("%s gives 140 bars of 20", (_, samples) => {
    expect(barHeights(bucketPeaks(samples))).toEqual(new Array(140).fill(20));
  });

  it("takes the absolute peak of each bucket and scales it to 15..95", () => {
    const peaks = bucketPeaks(ramp.map((value, i) => (i % 2 ? -value : value)));
    expect(peaks[0]).toBe(1);
    expect(peaks[139]).toBe(279);
    expect(barHeights(peaks)).toEqual(rampHeights);
  });

  it("ignores the samples past the last whole bucket", () => {
    const peaks = bucketPeaks([...new Array(140).fill(1), 50]);
    expect(peaks).toEqual(new Array(140).fill(1));
  });

  it("repeats the fallback cycle five times", () => {
    expect(fallbackHeights.slice(0, 28)).toEqual([
      25, 35, 45, 55, 65, 75, 85, 95, 85, 75, 65, 55, 45, 35, 25, 30, 40, 50, 60, 70, 80, 90, 80, 70,
      60, 50, 40, 30,
    ]);
    expect(fallbackHeights.slice(112)).toEqual(fallbackHeights.slice(0, 28));
  });
});

describe("waveform of a file", () => {
  it.each([1, 7, 4096])(
    "reads a WAV file's first channel as it arrives (pieces of %i bytes)",
    async (piece) => {
      const fetch = serve(wavFile(ramp.map((value) => value * 100)), piece);
      expect(await waveformOf("http://127.0.0.1:4000/s/a.wav?t=17")).toEqual(rampHeights);
      expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:4000/s/a.wav", { cache: "no-store" });
    },
  );

  it("reads a long WAV file in one request for windows across the buckets' borders", async () => {
    // 9 MB of mono PCM whose bucket k holds only the value 100 * (k + 1): a range for the
    // header and one request for the 70 windows.
    const bucket = 33_000;
    const samples = Array.from({ length: 140 * bucket }, (_, i) => 100 * (Math.floor(i / bucket) + 1));
    const ranges = serveRanges(wavFile(samples, 1));
    expect(await waveformOf("http://x/long.wav?t=1")).toEqual(
      Array.from({ length: 140 }, (_, k) => Math.round(((k + 1) / 140) * 80 + 15)),
    );
    expect(ranges).toHaveLength(2);
    expect(ranges[1].split(",")).toHaveLength(70);
  });

  it("decodes a few frames from the middle of each bucket of a long MP3 file", async () => {
    // An ID3 tag, then 140 buckets of 24 frames of 192 kbit/s; the stand-in decoder gives one
    // sample per frame, the frame's bucket number, so only the middle frames reach it whole.
    const frameBytes = 626;
    const tag = [0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, 20, ...new Array(20).fill(0)];
    const file = new Uint8Array(tag.length + 140 * 24 * frameBytes);
    file.set(tag);
    for (let frame = 0; frame < 140 * 24; frame++) {
      const at = tag.length + frame * frameBytes;
      file.set([0xff, 0xfb, 0xb0, 0x00, Math.floor(frame / 24) + 1], at);
    }
    const ranges = serveRanges(file);
    const decoded: Uint8Array[] = [];
    vi.stubGlobal(
      "OfflineAudioContext",
      class {
        async decodeAudioData(buffer: ArrayBuffer) {
          const bytes = new Uint8Array(buffer);
          decoded.push(bytes);
          const samples = Float32Array.from(
            { length: bytes.length / frameBytes },
            (_, k) => bytes[k * frameBytes + 4] / 140,
          );
          return { getChannelData: () => samples };
        }
      },
    );
    expect(await waveformOf("http://x/long.mp3?t=1")).toEqual(
      Array.from({ length: 140 }, (_, k) => Math.round(((k + 1) / 140) * 80 + 15)),
    );
    expect(ranges).toHaveLength(2);
    expect(decoded).toHaveLength(1);
    expect(decoded[0].length).toBe(140 * 6 * frameBytes);
  });

  it("gives 20 everywhere for a WAV file of fewer than 140 frames", async () => {
    serve(wavFile([3000, -2000], 1), 5);
    expect(await waveformOf("http://x/a.wav")).toEqual(new Array(140).fill(20));
  });

  it("fails for a file that cannot be fetched", async () => {
    vi.stubGlobal("fetch", async () => new Response("", { status: 404 }));
    await expect(waveformOf("http://x/gone.wav")).rejects.toThrow("HTTP 404");
  });
});
