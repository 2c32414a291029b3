// What the output file-name field accepts and how its ending follows the chosen format.

import { withoutBidiControls } from "./bidiControls";

/** Characters no file name on any of the desktops may hold. */
const forbiddenCharacters = /[\\/:*?"<>|]/g;

/** The endings of the audio formats the program writes. */
const audioExtensions = [".wav", ".mp3", ".ogg", ".m4a", ".flac"];

/**
 * The field's text as typed, without the characters a file name cannot hold and without the
 * direction controls, which would make the name read otherwise than it is.
 */
export function withoutForbiddenCharacters(typed: string): string {
  return withoutBidiControls(typed.replace(forbiddenCharacters, ""));
}

/**
 * The name without its audio endings, all of them ("a.MP3.wav" gives "a"), in any letter case;
 * an ending that is not an audio one stays.
 */
export function stripAudioExtensions(name: string): string {
  let stem = name;
  for (;;) {
    const lower = stem.toLowerCase();
    const ending = audioExtensions.find((extension) => lower.endsWith(extension));
    if (ending === undefined) return stem;
    stem = stem.slice(0, -ending.length);
  }
}

/**
 * The name the field settles on when the user leaves it: the trimmed stem with the format's
 * ending, or null when only white space was typed, so the field keeps it as it is.
 */
export function fileNameOnLeave(typed: string, format: string): string | null {
  const trimmed = typed.trim();
  if (trimmed === "") return null;
  return `${stripAudioExtensions(trimmed)}.${format}`;
}

/** The file name after a change of format: its ending follows; an empty name stays as it is. */
export function fileNameForFormat(fileName: string, format: string): string {
  return fileNameOnLeave(fileName, format) ?? fileName;
}
