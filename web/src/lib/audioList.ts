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

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** Minutes and seconds, two digits each at least; the minutes go on past 60. */
export function clockTime(seconds: number): string {
  if (!Number.isFinite(seconds)) return "00:00";
  const whole = Math.floor(seconds);
  return `${twoDigits(Math.floor(whole / 60))}:${twoDigits(whole % 60)}`;
}

/** A row's length as the list shows it: after a fixed "00:" for the hours that are never given. */
export function rowDuration(row: AudioListItem): string {
  return row.format === "PLANNING" ? "--" : `00:${clockTime(row.duration)}`;
}

export function rowFormat(row: AudioListItem): string {
  return row.format === "PLANNING" ? "--" : row.format.toUpperCase();
}

const createdAtFormat = new Intl.DateTimeFormat("vi-VN", {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

export function rowCreatedAt(row: AudioListItem): string {
  return createdAtFormat.format(row.createdAt);
}

/** Whether a row is the active file: an audio row of its path or of its name. */
export function isActiveRow(row: AudioListItem, activeFilePath: string, activeFileName: string) {
  return row.format !== "PLANNING" && matchesActive(row, activeFilePath, activeFileName);
}

function matchesActive(row: AudioListItem, activeFilePath: string, activeFileName: string) {
  return row.filePath === activeFilePath || row.name === activeFileName;
}

/** The row the player bar works on: the first of the active path or name, of any kind. */
export function playerRow(files: AudioListItem[], activeFilePath: string, activeFileName: string) {
  return files.find((row) => matchesActive(row, activeFilePath, activeFileName)) ?? null;
}

/** Job states in which the row shows its progress. */
const runningStatuses = ["generating", "running", "planning"];

/** The chip after the speaker: the job's progress while it runs, or its failure. */
export function statusChip(row: AudioListItem): { text: string; failed: boolean } | null {
  if (row.status && runningStatuses.includes(row.status) && typeof row.process === "number")
    return { text: `${row.process}%`, failed: false };
  if (row.status === "failed") return { text: "Lỗi", failed: true };
  return null;
}
