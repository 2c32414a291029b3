// WAV files: the PCM samples read straight from the bytes, whole as they arrive for a short
// file, in windows across the buckets' borders for a long one.

import { barCount } from "./bars";
import { fetchRanges, type Range } from "./byteRanges";
import { joined, type Pieces } from "./bytes";

export interface PcmLayout {
  /** Where the samples start, from the file's first byte. */
  dataOffset: number;
  frames: number;
  /** Bytes of one frame (all channels) and of one sample. */
  frameBytes: number;
  sampleBytes: number;
  float: boolean;
}

const text4 = (view: DataView, at: number) =>
  String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));

const pcmFormat = 1;
const floatFormat = 3;
const extensibleFormat = 0xfffe;

/**
 * The sample layout of a RIFF WAVE file from its first bytes: null when they are not such a
 * file, "more" when the header goes on beyond them.
 */
export function readWavHeader(head: Uint8Array): PcmLayout | null | "more" {
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  if (head.byteLength < 12) return "more";
  if (text4(view, 0) !== "RIFF" || text4(view, 8) !== "WAVE") return null;
  let at = 12;
  let format: Omit<PcmLayout, "dataOffset" | "frames"> | null = null;
  while (at + 8 <= head.byteLength) {
    const id = text4(view, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === "data") {
      if (!format) return null;
      return { ...format, dataOffset: body, frames: Math.floor(size / format.frameBytes) };
    }
    if (id === "fmt ") {
      if (body + 16 > head.byteLength) return "more";
      let code = view.getUint16(body, true);
      if (code === extensibleFormat) {
        if (body + 26 > head.byteLength) return "more";
        code = view.getUint16(body + 24, true);
      }
      const channels = view.getUint16(body + 2, true);
      const bits = view.getUint16(body + 14, true);
      const float = code === floatFormat && bits === 32;
      if (!(float || (code === pcmFormat && [8, 16, 24, 32].includes(bits))) || channels === 0)
        return null;
      format = { frameBytes: view.getUint16(body + 12, true), sampleBytes: bits / 8, float };
      if (format.frameBytes < channels * format.sampleBytes) return null;
    }
    // Chunks are padded to an even length.
    at = body + size + (size & 1);
  }
  return "more";
}

/** The absolute value of the first channel's sample of a frame, in the file's own scale. */
function sampleReader(layout: PcmLayout): (view: DataView, at: number) => number {
  if (layout.float) return (view, at) => Math.abs(view.getFloat32(at, true));
  switch (layout.sampleBytes) {
    case 1:
      return (view, at) => Math.abs(view.getUint8(at) - 128);
    case 2:
      return (view, at) => Math.abs(view.getInt16(at, true));
    case 3:
      return (view, at) => Math.abs((view.getInt8(at + 2) << 16) | view.getUint16(at, true));
    default:
      return (view, at) => Math.abs(view.getInt32(at, true));
  }
}

/** Gathers the bucket peaks of a stream of frames whose number is known beforehand. */
class PeakGatherer {
  readonly peaks = new Array<number>(barCount).fill(0);
  private readonly size: number;
  private readonly counted: number;
  private frame = 0;

  constructor(frames: number) {
    this.size = Math.floor(frames / barCount);
    this.counted = this.size * barCount;
  }

  get full() {
    return this.frame >= this.counted;
  }

  /** Takes frames from the view until it is used up; gives how many bytes it took. */
  take(view: DataView, layout: PcmLayout, read: (view: DataView, at: number) => number): number {
    const whole = Math.floor(view.byteLength / layout.frameBytes);
    const frames = Math.min(whole, this.counted - this.frame);
    let at = 0;
    for (let done = 0; done < frames; ) {
      const bucket = Math.floor(this.frame / this.size);
      const inBucket = Math.min(frames - done, (bucket + 1) * this.size - this.frame);
      let peak = this.peaks[bucket];
      for (let i = 0; i < inBucket; i++, at += layout.frameBytes) {
        const value = read(view, at);
        if (value > peak) peak = value;
      }
      this.peaks[bucket] = peak;
      this.frame += inBucket;
      done += inBucket;
    }
    return whole * layout.frameBytes;
  }
}

/** The peaks of a WAV stream whose first bytes, holding the whole header, are given. */
export async function wavPeaks(layout: PcmLayout, head: Uint8Array, pieces: Pieces): Promise<number[]> {
  const gatherer = new PeakGatherer(layout.frames);
  const read = sampleReader(layout);
  let pending = head.subarray(layout.dataOffset);
  for (;;) {
    const used = gatherer.take(
      new DataView(pending.buffer, pending.byteOffset, pending.byteLength),
      layout,
      read,
    );
    if (gatherer.full) break;
    const next = await pieces.next();
    if (next.done) break;
    pending = joined(pending.subarray(used), next.value);
  }
  return gatherer.peaks;
}

// ---- Long WAV files: one window of samples in the middle of each bucket ----

/** Up to this much PCM is read whole; a longer file is read in windows. */
const wholeReadBytes = 8 << 20;
/** The bytes of all windows of a long WAV file together. */
const windowedReadBytes = 2 << 20;

/**
 * The peaks of a long WAV file from windows of samples: each window lies across the border of
 * two buckets and gives its first half to the one and its second half to the other, so 70
 * windows serve the 140 buckets. A bucket's loudest sample is missed only where it lies
 * outside its half window, and the time to draw does not grow with the file.
 */
export async function windowedWavPeaks(url: string, layout: PcmLayout): Promise<number[]> {
  const bucket = Math.floor(layout.frames / barCount);
  const half = Math.min(bucket, Math.floor(windowedReadBytes / barCount / layout.frameBytes));
  const read = sampleReader(layout);
  const peakOf = (view: DataView, from: number, to: number) => {
    let peak = 0;
    for (let at = from * layout.frameBytes; at < to * layout.frameBytes; at += layout.frameBytes)
      peak = Math.max(peak, read(view, at));
    return peak;
  };
  const windows = Array.from({ length: barCount / 2 }, (_, pair): Range => {
    const border = (2 * pair + 1) * bucket;
    const start = layout.dataOffset + (border - half) * layout.frameBytes;
    return [start, start + 2 * half * layout.frameBytes - 1];
  });
  return (await fetchRanges(url, windows)).flatMap((bytes) => {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const frames = Math.floor(bytes.byteLength / layout.frameBytes);
    return [peakOf(view, 0, Math.min(half, frames)), peakOf(view, half, frames)];
  });
}

/** The layout of a long WAV file from its first bytes; null for any other file. */
export function longWavLayout(head: Uint8Array): PcmLayout | null {
  const layout = readWavHeader(head);
  return layout && layout !== "more" && layout.frames * layout.frameBytes > wholeReadBytes
    ? layout
    : null;
}
