// The editor's text as markup. Every text the user typed or the server returned reaches the
// editor through these functions, so none of it can become markup of its own.

import type { DiffSegment } from "../app/types";

/** Markup that shows the text as it is, line breaks included. */
export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/\r\n|\r|\n/g, "<br>");
}

const chip = (className: string) => (marker: string) =>
  `<span class="${className}">${marker}</span>`;

/**
 * Markup with the prosody markers as chips. Each chip holds exactly the characters it replaces,
 * so the markup's text is the text; none of the inserted markup holds a later marker.
 */
export function markProsody(text: string): string {
  return escapeHtml(text)
    .replace(/\|/g, chip("punc-marker-pipe"))
    .replace(/[[\]]/g, chip("punc-marker-bracket"))
    .replace(/\.\.\./g, chip("punc-marker-ellipsis"))
    .replace(/!/g, chip("punc-marker-excl"));
}

/** The search pattern of an analysed chunk: its text as written, any run of white space alike. */
export function chunkPattern(chunk: string): RegExp {
  return new RegExp(chunk.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/\s+/g, "\\s+"));
}

/** The text with its first match of the pattern swept by the analysing band. */
export function chunkMarkup(text: string, pattern: RegExp): string {
  const match = pattern.exec(text);
  if (!match) return markProsody(text);
  const end = match.index + match[0].length;
  return (
    markProsody(text.slice(0, match.index)) +
    `<span class="scanning-wipe">${markProsody(match[0])}</span>` +
    markProsody(text.slice(end))
  );
}

const HIGHLIGHT_CLASS = "rounded-sm bg-green-500/20 px-0.5 text-green-400";
const hasLetterOrDigit = /[\p{L}\p{N}]/u;

/**
 * The new text of a diff with what normalisation added highlighted; an addition of only
 * punctuation or white space is shown plain. Removed text is never shown.
 */
export function diffMarkup(segments: DiffSegment[]): string {
  return segments
    .map(({ type, text }) => {
      if (type === "removed") return "";
      const markup = markProsody(text);
      return type === "added" && hasLetterOrDigit.test(text)
        ? `<mark class="${HIGHLIGHT_CLASS}">${markup}</mark>`
        : markup;
    })
    .join("");
}
