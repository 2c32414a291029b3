// The player's waveform, worked out again for each URL of the player row.

import { useEffect, useState } from "react";

import { fallbackHeights } from "../lib/waveform/bars";

/** The readers of the audio formats are loaded with the first player row's waveform. */
const waveformOf = async (audioUrl: string) =>
  (await import("../lib/waveform")).waveformOf(audioUrl);

/** The file behind a URL: a rescan gives the same file a new "?t=" value. */
const fileOf = (audioUrl: string) => audioUrl.split("?")[0];

/**
 * The bar heights of the file behind the URL: the fallback pattern without one or when it
 * cannot be read. A result that arrives after the URL has changed is dropped. Only the bars of
 * one file are held: while another file's are worked out the fallback shows, never the last
 * file's bars; a rescan's fresh URL for the same file keeps its bars, so they do not flicker.
 */
export function useWaveform(audioUrl: string): readonly number[] {
  const [shown, setShown] = useState<{ file: string; heights: readonly number[] }>({
    file: "",
    heights: fallbackHeights,
  });

  useEffect(() => {
    const file = fileOf(audioUrl);
    if (!audioUrl) {
      setShown({ file, heights: fallbackHeights });
      return;
    }
    let current = true;
    waveformOf(audioUrl).then(
      (found) => current && setShown({ file, heights: found }),
      (failure: unknown) => {
        if (!current) return;
        console.error("Lỗi giải mã âm thanh:", failure);
        setShown({ file, heights: fallbackHeights });
      },
    );
    return () => {
      current = false;
    };
  }, [audioUrl]);

  return shown.file === fileOf(audioUrl) ? shown.heights : fallbackHeights;
}
