// What the flows that make audio derive from the page's state: the row of a new file, the jobs
// of a batch run, the date of a scheduled job and where a voice's archive lies.

import type { AudioListItem } from "../app/types";
import { isolatedName } from "./bidiControls";
import type { VoiceInfo } from "./tts";

/** The voice's name in the list, or its id when the list does not know it. */
export function speakerShown(voices: VoiceInfo[], speakerId: string): string {
  return voices.find((voice) => voice.id === speakerId)?.name ?? speakerId;
}

/** The last part of a path, which the program may write with back-slashes. */
export function lastPathPart(path: string): string {
  return path.split(/[/\\]/).pop() ?? "";
}

interface GeneratedFile {
  text: string;
  speaker: string;
  format: string;
  fileName: string;
  audioPath: string;
  audioUrl: string;
  elapsedSec: number;
}

/** Speech runs at about fifteen UTF-16 code units a second. */
const unitsPerSecond = 15;

/**
 * The row a finished generation puts at the top of the list until the next rescan replaces it.
 * A reply without elapsed time made no new audio, so its length is not guessed.
 */
export function generatedRow(file: GeneratedFile, now: Date): AudioListItem {
  return {
    id: String(now.getTime()),
    name: lastPathPart(file.audioPath) || file.fileName,
    text: file.text,
    speaker: file.speaker,
    format: file.format,
    size: 0,
    duration: file.elapsedSec ? Math.round(file.text.length / unitsPerSecond) : 0,
    createdAt: now,
    filePath: file.audioPath,
    audioUrl: file.audioUrl,
  };
}

/** The selected job folders without audio, in list order. */
export function batchJobs(files: AudioListItem[], selectedIds: string[]): AudioListItem[] {
  return files.filter((row) => row.format === "PLANNING" && selectedIds.includes(row.id));
}

/** The status text while job i of n runs. */
export function batchStepMessage(index: number, count: number, job: AudioListItem): string {
  return `Đang chạy tạo audio [${index}/${count}]: ${isolatedName(job.name)}...`;
}

/** The local calendar date as year-month-day with leading zeros. */
export function localDateStamp(date: Date): string {
  const digits = (value: number, count: number) => String(value).padStart(count, "0");
  return `${digits(date.getFullYear(), 4)}-${digits(date.getMonth() + 1, 2)}-${digits(date.getDate(), 2)}`;
}

/** A voice's archive: its file name, and where it lies under the program's voice location. */
export function voiceArchive(baseLocation: string, voiceId: string) {
  const targetName = `${voiceId}.zip`;
  return { url: baseLocation + targetName, targetName };
}
