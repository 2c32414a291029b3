import { describe, expect, it } from "vitest";

import { ramp, rampHeights, serve, serveRanges, wavFile } from "../../test/audioFiles";
import { waveformOf } from "./fetch";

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

  it("gives 20 everywhere for a WAV file of fewer than 140 frames", async () => {
    serve(wavFile([3000, -2000], 1), 5);
    expect(await waveformOf("http://x/a.wav")).toEqual(new Array(140).fill(20));
  });
});
