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

/** How a piece of text is shown: as it is, or its markup wrapped. */
type Wrap = ((markup: string) => string) | null;

const lineBreak = /\r\n|\r|\n/;

/** The lines of the text as they are, each markup of its own: the plain rendering by line. */
export function plainLines(text: string): string[] {
  return text.split(lineBreak).map(escapeHtml);
}

// The marked pieces of the last rendering: the next one, which differs from it in a few lines
// (the analysed chunk moved, a chunk replaced), marks only the pieces that are new.
let lastMarked = new Map<string, string>();

/**
 * The markup of each line of a text given in pieces: a piece that runs over a line break is
 * wrapped on each of its lines, so every line is markup of its own and the editor can show,
 * and replace, the lines one by one. The line breaks themselves are the ends of the lines.
 */
function lineMarkups(pieces: [text: string, wrap: Wrap][]): string[] {
  const previous = lastMarked;
  const marked = new Map<string, string>();
  const mark = (part: string) => {
    const markup = marked.get(part) ?? previous.get(part) ?? markProsody(part);
    marked.set(part, markup);
    return markup;
  };
  const lines = [""];
  for (const [text, wrap] of pieces) {
    text.split(lineBreak).forEach((part, k) => {
      if (k > 0) lines.push("");
      if (part) lines[lines.length - 1] += wrap ? wrap(mark(part)) : mark(part);
    });
  }
  lastMarked = marked;
  return lines;
}

const sweep = (markup: string) => `<span class="scanning-wipe">${markup}</span>`;

/**
 * The lines of the text with the markers as chips and nothing highlighted: the diff's rendering
 * while its diff is still being worked out, and the chunk's without the band. Going from either
 * to the other changes only the lines the band or the highlights touch.
 */
export function markedLines(text: string): string[] {
  return lineMarkups([[text, null]]);
}

/** The lines of the text with its first match of the pattern swept by the analysing band. */
export function chunkLines(text: string, pattern: RegExp): string[] {
  const match = pattern.exec(text);
  if (!match) return markedLines(text);
  const end = match.index + match[0].length;
  return lineMarkups([
    [text.slice(0, match.index), null],
    [match[0], sweep],
    [text.slice(end), null],
  ]);
}

const HIGHLIGHT_CLASS = "rounded-sm bg-green-500/20 px-0.5 text-green-400";
const hasLetterOrDigit = /[\p{L}\p{N}]/u;
const highlight = (markup: string) => `<mark class="${HIGHLIGHT_CLASS}">${markup}</mark>`;

/**
 * The lines of the new text of a diff with what normalisation added highlighted; an addition
 * of only punctuation or white space is shown plain. Removed text is never shown.
 */
export function diffLines(segments: DiffSegment[]): string[] {
  return lineMarkups(
    segments
      .filter(({ type }) => type !== "removed")
      .map(({ type, text }) => [text, type === "added" && hasLetterOrDigit.test(text) ? highlight : null]),
  );
}
