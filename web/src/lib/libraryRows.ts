// A rescan of the library against the rows already shown: what is unchanged stays as it was.

import type { AudioListItem } from "../app/types";

/** Whether a scanned row says nothing new about the row shown (its URL's "?t=" aside). */
function unchanged(shown: AudioListItem, scanned: AudioListItem): boolean {
  return (
    shown.name === scanned.name &&
    shown.text === scanned.text &&
    shown.speaker === scanned.speaker &&
    shown.format === scanned.format &&
    shown.size === scanned.size &&
    shown.duration === scanned.duration &&
    shown.createdAt.getTime() === scanned.createdAt.getTime() &&
    shown.filePath === scanned.filePath &&
    shown.status === scanned.status &&
    shown.process === scanned.process &&
    shown.statusLog === scanned.statusLog &&
    (shown.audioUrl === "") === (scanned.audioUrl === "")
  );
}

/**
 * The rows of a scan, where each row that did not change is the very row shown before, so that
 * the list draws again only the rows that changed; the shown list itself when nothing did.
 */
export function mergeScan(shown: AudioListItem[], scanned: AudioListItem[]): AudioListItem[] {
  const byId = new Map(shown.map((row) => [row.id, row]));
  let same = shown.length === scanned.length;
  const rows = scanned.map((row, index) => {
    const before = byId.get(row.id);
    const kept = before && unchanged(before, row) ? before : row;
    same &&= kept === shown[index];
    return kept;
  });
  return same ? shown : rows;
}

/** The selected ids that still name a row; the same list when none is gone. */
export function existingSelection(selected: string[], rows: AudioListItem[]): string[] {
  const ids = new Set(rows.map((row) => row.id));
  const kept = selected.filter((id) => ids.has(id));
  return kept.length === selected.length ? selected : kept;
}
