// The audio library's scan rows as the page's list shows them.

import type { AudioEntry, AudioListItem } from "../app/types";

/** Turns a file path into the URL under which the page may load it. */
export type AssetUrl = (path: string) => string;

/**
 * The list rows of a scan. Each URL carries the scan's time, so that a file rewritten under the
 * same name is fetched anew. A job folder without audio ("PLANNING") has nothing to play, and
 * without the converter no row does.
 */
export function toAudioListItems(
  entries: AudioEntry[],
  assetUrl: AssetUrl | null,
  nowMs: number,
): AudioListItem[] {
  return entries.map((entry) => ({
    ...entry,
    createdAt: new Date(entry.createdAt),
    audioUrl:
      assetUrl && entry.format !== "PLANNING"
        ? `${assetUrl(entry.filePath.replaceAll("\\", "/"))}?t=${nowMs}`
        : "",
  }));
}
