// The player's waveform: 140 bar heights from the peaks of the file's first channel.
//
// A long file must neither freeze the page nor fill its memory (an hour of 44.1 kHz audio
// decoded to floats is over 600 MB), and the bars should follow a click at once, while merely
// moving the bytes of ten minutes of WAV through the web view takes longer than that, and each
// request costs a round through the web view's network process. So a WAV file's PCM samples
// are read straight from its bytes: a short file whole as it arrives, a long one in a window
// across each border of two buckets. A long MP3 file, whose frames stand alone, gives a few
// frames from the middle of each bucket to the browser's decoder as one short stream. The
// windows of a long file come in one request for all their byte ranges. Other formats are
// decoded whole, at a low sample rate.

export const barCount = 140;

/** Shown whenever no real waveform is available. */
export const fallbackHeights: readonly number[] = (() => {
  const cycle = [
    25, 35, 45, 55, 65, 75, 85, 95, 85, 75, 65, 55, 45, 35, 25, 30, 40, 50, 60, 70, 80, 90, 80, 70,
    60, 50, 40, 30,
  ];
  return Array.from({ length: barCount }, (_, k) => cycle[k % cycle.length]);
})();

/**
 * The largest absolute value of each of the 140 buckets of floor(n / 140) samples; samples past
 * the last bucket are ignored, and with fewer than 140 samples every bucket is empty (peak 0).
 */
export function bucketPeaks(samples: ArrayLike<number>): number[] {
  const peaks = new Array<number>(barCount).fill(0);
  const size = Math.floor(samples.length / barCount);
  if (size === 0) return peaks;
  for (let k = 0; k < barCount; k++) {
    let peak = 0;
    for (let i = k * size, end = i + size; i < end; i++) {
      const value = Math.abs(samples[i]);
      if (value > peak) peak = value;
    }
    peaks[k] = peak;
  }
  return peaks;
}

/** Heights from 15 to 95 percent relative to the loudest bucket; all 20 for silence. */
export function barHeights(peaks: number[]): number[] {
  const loudest = Math.max(...peaks);
  if (loudest === 0) return peaks.map(() => 20);
  return peaks.map((peak) => Math.round((peak / loudest) * 80 + 15));
}

// ---- WAV: PCM read straight from the bytes as they arrive ----

interface PcmLayout {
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

/** Joins what is left of the last piece to the new one. */
function joined(rest: Uint8Array, piece: Uint8Array): Uint8Array {
  if (rest.byteLength === 0) return piece;
  const both = new Uint8Array(rest.byteLength + piece.byteLength);
  both.set(rest);
  both.set(piece, rest.byteLength);
  return both;
}

type Pieces = AsyncIterator<Uint8Array>;

/** The peaks of a WAV stream whose first bytes, holding the whole header, are given. */
async function wavPeaks(layout: PcmLayout, head: Uint8Array, pieces: Pieces): Promise<number[]> {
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

type Range = readonly [first: number, last: number];

/** One asset's answer to a request for a range. */
async function rangeResponse(url: string, ranges: readonly Range[]): Promise<Response> {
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
async function fetchRanges(url: string, ranges: readonly Range[]): Promise<Uint8Array[]> {
  const response = await rangeResponse(url, ranges);
  const body = new Uint8Array(await response.arrayBuffer());
  // Several ranges of which only one could be served come as that one.
  const multipart = response.headers.get("Content-Type")?.startsWith("multipart/byteranges");
  const parts = multipart ? byterangeParts(body) : [body];
  if (parts.length !== ranges.length) throw new Error("the ranges did not all come");
  return parts;
}

/**
 * The peaks of a long WAV file from windows of samples: each window lies across the border of
 * two buckets and gives its first half to the one and its second half to the other, so 70
 * windows serve the 140 buckets. A bucket's loudest sample is missed only where it lies
 * outside its half window, and the time to draw does not grow with the file.
 */
async function windowedWavPeaks(url: string, layout: PcmLayout): Promise<number[]> {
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

// ---- Compressed formats: the browser's decoder, on bounded amounts of data ----

/** Enough for the peaks and small enough to keep what is decoded at once small. */
const decodeRate = 22050;
/** MPEG frames taken from the middle of each bucket of a long MP3 file. */
const framesPerWindow = 6;

const mpegBitrates = {
  v1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  v2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const mpegRates = [44100, 48000, 32000];

/** The length in bytes of the MPEG layer III frame whose header starts here; 0 for none. */
export function mp3FrameLength(bytes: Uint8Array, at: number): number {
  if (at + 4 > bytes.byteLength || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return 0;
  const version = (bytes[at + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const layer = (bytes[at + 1] >> 1) & 3; // 1: layer III
  const bitrateIndex = bytes[at + 2] >> 4;
  const rateIndex = (bytes[at + 2] >> 2) & 3;
  if (version === 1 || layer !== 1 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3)
    return 0;
  const mpeg1 = version === 3;
  const bitrate = (mpeg1 ? mpegBitrates.v1 : mpegBitrates.v2)[bitrateIndex] * 1000;
  const rate = mpegRates[rateIndex] / (mpeg1 ? 1 : version === 2 ? 2 : 4);
  const padding = (bytes[at + 2] >> 1) & 1;
  return Math.floor(((mpeg1 ? 144 : 72) * bitrate) / rate) + padding;
}

/** Where the frames of an MP3 file start: after its ID3v2 tag, if it has one. */
function id3End(bytes: Uint8Array): number {
  if (!(bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33 && bytes.byteLength >= 10))
    return 0;
  const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
  return 10 + size + (bytes[5] & 0x10 ? 10 : 0);
}

/** The end of `count` frames that follow one another from here, or -1 when they do not. */
function framesEnd(bytes: Uint8Array, at: number, count: number): number {
  for (let k = 0; k < count; k++) {
    const length = mp3FrameLength(bytes, at);
    if (length === 0 || at + length > bytes.byteLength) return -1;
    at += length;
  }
  return at;
}

/** The first run of `count` whole frames in bytes cut from the middle of a stream. */
function firstFrames(bytes: Uint8Array, count: number): Uint8Array {
  for (let at = 0; at + 4 <= bytes.byteLength; at++) {
    const end = framesEnd(bytes, at, count);
    if (end > 0) return bytes.subarray(at, end);
  }
  throw new Error("no MPEG frames in a window");
}

interface Mp3Layout {
  framesStart: number;
  size: number;
  /** The longest frame at the stream's sample rate, so that a window holds its frames. */
  longestFrame: number;
}

/** The layout of a long MP3 file from its first bytes and its size; null for any other file. */
function longMp3Layout(head: Uint8Array, size: number): Mp3Layout | null {
  const framesStart = id3End(head);
  const first = mp3FrameLength(head, framesStart);
  if (first === 0 || (size - framesStart) / first < barCount * framesPerWindow * 2) return null;
  // 320 kbit/s of MPEG-1; the lower versions' frames at their halved rates are no longer.
  const longestFrame = Math.floor((144 * 320_000) / mpegRates[(head[framesStart + 2] >> 2) & 3]) + 1;
  return { framesStart, size, longestFrame };
}

/**
 * For a long MP3 file, one stream of the frames from the middle of each bucket of its bytes:
 * decoded at once and split in 140 equal parts, it gives the buckets' peaks without decoding
 * the whole file.
 */
async function mp3Windows(url: string, layout: Mp3Layout): Promise<Uint8Array> {
  const { framesStart, size, longestFrame } = layout;
  const bucket = (size - framesStart) / barCount;
  const reach = (framesPerWindow + 2) * longestFrame;
  const windows = Array.from({ length: barCount }, (_, k): Range => {
    const first = Math.max(framesStart, Math.floor(framesStart + (k + 0.5) * bucket - reach / 2));
    return [first, Math.min(size - 1, first + reach - 1)];
  });
  const pieces = await fetchRanges(url, windows);
  return concatenated(pieces.map((piece) => firstFrames(piece, framesPerWindow)));
}

function concatenated(pieces: Uint8Array[]): Uint8Array {
  const whole = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.byteLength, 0));
  pieces.reduce((at, piece) => (whole.set(piece, at), at + piece.byteLength), 0);
  return whole;
}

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

/** The layout of a long WAV file from its first bytes; null for any other file. */
function longWavLayout(head: Uint8Array): PcmLayout | null {
  const layout = readWavHeader(head);
  return layout && layout !== "more" && layout.frames * layout.frameBytes > wholeReadBytes
    ? layout
    : null;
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
