// A running normalisation's progress events, folded into one change of the page's state per
// animation frame. Each "chunk_done" carries the whole text so far, so of a frame's events only
// the last text counts; the diff against the text before normalisation is only owed, and worked
// out once it can be seen (the analysed chunk hides it), so a stream of hundreds of events over
// a long text costs one diff at its end.

import type { EventPayload } from "./tts";

/** What the events of one frame left: the last chunk (null once cleared) and the last text. */
export interface ProgressBatch {
  /** Absent when no event of the frame touched the chunk. */
  analyzingChunk?: string | null;
  /** The last finished text of the frame. */
  text?: string;
  /** The text the last one replaced, when the frame held two or more. */
  textBefore?: string;
}

/** The batch with one more event; events without their field change nothing. */
export function foldProgress(batch: ProgressBatch, payload: EventPayload): ProgressBatch {
  switch (payload.event) {
    case "scanning": {
      const chunk = payload.chunk;
      return typeof chunk === "string" && chunk ? { ...batch, analyzingChunk: chunk } : batch;
    }
    case "chunk_done": {
      const text = payload.text;
      if (typeof text !== "string" || !text) return batch;
      return batch.text === undefined ? { ...batch, text } : { ...batch, text, textBefore: batch.text };
    }
    case "done":
    case "error":
      return { ...batch, analyzingChunk: null };
    default:
      return batch;
  }
}

/** The fields of the page's state the events change. */
export interface ProgressState {
  text: string;
  sourceText: string;
  lastNormalizedText: string;
  analyzingChunk: string | null;
  /** The old text of a diff against `text` not worked out yet; null when the diff is current. */
  diffBase: string | null;
}

/**
 * The change of a frame's events, as if they had been applied one by one: the last text owes
 * its diff against the source, or against the text it replaced when there is no source.
 */
export function progressPatch(current: ProgressState, batch: ProgressBatch): Partial<ProgressState> {
  const patch: Partial<ProgressState> = {};
  if (batch.analyzingChunk !== undefined) patch.analyzingChunk = batch.analyzingChunk;
  if (batch.text !== undefined) {
    patch.text = patch.lastNormalizedText = batch.text;
    patch.diffBase = current.sourceText || (batch.textBefore ?? current.lastNormalizedText);
  }
  return patch;
}
