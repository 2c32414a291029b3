// Fetching a file's waveform: a range of its first bytes decides how it is read.

import { barHeights, bucketPeaks } from "./bars";
import { rangeResponse } from "./byteRanges";
import { concatenated, joined, type Pieces } from "./bytes";
import { longMp3Layout, mp3Windows } from "./mp3";
import { longWavLayout, readWavHeader, wavPeaks, windowedWavPeaks } from "./wav";

// ---- Compressed formats: the browser's decoder, on bounded amounts of data ----

/** Enough for the peaks and small enough to keep what is decoded at once small. */
const decodeRate = 22050;

/** Decodes a copy of the bytes (the decoder takes its buffer away) at a low sample rate. */
async function firstChannel(bytes: Uint8Array): Promise<Float32Array> {
  const decoded = await new OfflineAudioContext(1, 1, decodeRate).decodeAudioData(bytes.slice().buffer);
  return decoded.getChannelData(0);
}

async function compressedPeaks(bytes: Uint8Array): Promise<number[]> {
  return bucketPeaks(await firstChannel(bytes));
}

// ---- Reading the file ----

async function everything(first: Uint8Array, pieces: Pieces): Promise<Uint8Array> {
  const all = [first];
  for (let next = await pieces.next(); !next.done; next = await pieces.next()) all.push(next.value);
  return concatenated(all);
}

function piecesOf(body: ReadableStream<Uint8Array>): Pieces {
  const reader = body.getReader();
  return {
    next: async () => {
      const { done, value } = await reader.read();
      return done ? { done: true, value: undefined } : { done: false, value };
    },
    return: async () => {
      await reader.cancel();
      return { done: true, value: undefined };
    },
  };
}

/** A streamed reading of the whole file, with its first bytes up to the end of a WAV header. */
async function readWhole(url: string) {
  const response = await fetch(url, { cache: "no-store" });
  if (!response.ok || !response.body) throw new Error(`HTTP ${response.status}`);
  const pieces = piecesOf(response.body);
  let head: Uint8Array = new Uint8Array(0);
  let layout = readWavHeader(head);
  while (layout === "more") {
    const next = await pieces.next();
    if (next.done) break;
    head = joined(head, next.value);
    layout = readWavHeader(head);
  }
  return { pieces, head, layout: layout === "more" ? null : layout };
}

const headBytes = 64 * 1024;

/** The first bytes of the file and its size; null when the server gives no ranges of it. */
async function fileHead(url: string): Promise<{ bytes: Uint8Array; size: number } | null> {
  try {
    const response = await rangeResponse(url, [[0, headBytes - 1]]);
    const size = Number(/\/(\d+)$/.exec(response.headers.get("Content-Range") ?? "")?.[1]);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return Number.isFinite(size) ? { bytes, size } : null;
  } catch {
    // Too short for the range, or a server without ranges: the whole file is read.
    return null;
  }
}

/** The bar heights of the file behind the URL, fetched afresh; rejected when it cannot be read. */
export async function waveformOf(audioUrl: string): Promise<number[]> {
  const url = audioUrl.split("?")[0];
  // Asked first, so that a long file is never read whole.
  const head = await fileHead(url);
  const longWav = head && longWavLayout(head.bytes);
  if (longWav) return barHeights(await windowedWavPeaks(url, longWav));
  const longMp3 = head && longMp3Layout(head.bytes, head.size);
  if (longMp3) return barHeights(await compressedPeaks(await mp3Windows(url, longMp3)));
  const { pieces, head: wavHead, layout } = await readWhole(url);
  try {
    const peaks = layout
      ? await wavPeaks(layout, wavHead, pieces)
      : await compressedPeaks(await everything(wavHead, pieces));
    return barHeights(peaks);
  } finally {
    await pieces.return?.();
  }
}
