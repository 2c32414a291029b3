import { describe, expect, it, vi } from "vitest";

import { serveRanges } from "../../test/audioFiles";
import { waveformOf } from "./fetch";

describe("waveform of a file", () => {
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
});
