// MP3 files: the frames of MPEG layer III, which stand alone, so that a long file gives a few
// of them from the middle of each bucket to the decoder instead of all of it.

import { barCount } from "./bars";
import { fetchRanges, type Range } from "./byteRanges";
import { concatenated } from "./bytes";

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
export function longMp3Layout(head: Uint8Array, size: number): Mp3Layout | null {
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
export async function mp3Windows(url: string, layout: Mp3Layout): Promise<Uint8Array> {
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
