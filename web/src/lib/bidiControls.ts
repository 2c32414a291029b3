// Names that come from disk, from a job's config.json or from the speech server may hold the
// characters that steer the direction of text. One right-to-left override turns
// "\u202Egnp.wav.wav" into what reads as "vaw.vaw.png", and an unclosed one reorders whatever
// text follows the name. Such a name is shown with each of those characters written out as its
// code, and set apart from the text around it.

/** The embeddings, overrides, isolates and direction marks, in any number. */
const bidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

const firstStrongIsolate = "\u2068";
const popDirectionalIsolate = "\u2069";

/** The text with each direction control written out as "[U+202E]". */
export function withVisibleBidiControls(text: string): string {
  return text.replace(
    bidiControls,
    (control) => `[U+${control.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}]`,
  );
}

/**
 * The name for a place where only plain text goes (a status text, a tooltip): its controls
 * written out, between an isolate and its end, so that neither it nor the text around it
 * reorders the other. With no control left inside, nothing in the name can close the isolate.
 */
export function isolatedName(name: string): string {
  return firstStrongIsolate + withVisibleBidiControls(name) + popDirectionalIsolate;
}

/** The text without any direction control: what a name the program makes may hold. */
export function withoutBidiControls(text: string): string {
  return text.replace(bidiControls, "");
}
