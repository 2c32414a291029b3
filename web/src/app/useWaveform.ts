// The player's waveform, worked out again for each URL of the player row.

import { useEffect, useState } from "react";

import { fallbackHeights } from "../lib/waveform/bars";

/** The readers of the audio formats are loaded with the first player row's waveform. */
const waveformOf = async (audioUrl: string) =>
  (await import("../lib/waveform")).waveformOf(audioUrl);

/**
 * The bar heights of the file behind the URL: the fallback pattern without one or when it
 * cannot be read. A result that arrives after the URL has changed is dropped; until the new
 * one arrives the last bars stay, so a rescan's fresh URL for the same file does not flicker.
 */
export function useWaveform(audioUrl: string): readonly number[] {
  const [heights, setHeights] = useState<readonly number[]>(fallbackHeights);

  useEffect(() => {
    if (!audioUrl) {
      setHeights(fallbackHeights);
      return;
    }
    let current = true;
    waveformOf(audioUrl).then(
      (found) => current && setHeights(found),
      (failure: unknown) => {
        if (!current) return;
        console.error("Lỗi giải mã âm thanh:", failure);
        setHeights(fallbackHeights);
      },
    );
    return () => {
      current = false;
    };
  }, [audioUrl]);

  return heights;
}
