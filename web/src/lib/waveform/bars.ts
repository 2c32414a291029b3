// The bars of the waveform: the peaks of the samples in 140 buckets, scaled to heights.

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
