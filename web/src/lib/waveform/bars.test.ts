import { describe, expect, it } from "vitest";

import { ramp, rampHeights } from "../../test/audioFiles";
import { barHeights, bucketPeaks, fallbackHeights } from "./bars";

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
