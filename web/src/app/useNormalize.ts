// Normalisation and the editor's edits: the text, the text normalisation works from, the diff
// between them and the normalised mark, kept together.

import { useCallback, useContext } from "react";

import type { EventPayload } from "../lib/tts";
import { FacilitiesContext } from "../shell/facilities";
import { loadDiff, loadedDiff, type Diff } from "./diffOnDemand";
import { failureText } from "./failureText";
import type { PageState, Update } from "./pageState";
import { useShellEvent } from "./useShellEvent";

/** What the normalise flow and the editor's edits read and change of the page's state. */
export type NormalizeState = Pick<
  PageState,
  | "text"
  | "sourceText"
  | "lastNormalizedText"
  | "diffSegments"
  | "isNormalized"
  | "analyzingChunk"
  | "isNormalizing"
  | "statusMessage"
  | "pageError"
  | "emotion"
  | "emphasis"
  | "pause"
>;

const hasSegments = (state: Pick<PageState, "diffSegments">) => !!state.diffSegments?.length;

/** What one event of a running normalisation changes; events it does not know change nothing. */
function progressPatch(
  payload: EventPayload,
  current: NormalizeState,
  computeDiff: Diff,
): Partial<NormalizeState> {
  switch (payload.event) {
    case "scanning": {
      const chunk = payload.chunk;
      return typeof chunk === "string" && chunk ? { analyzingChunk: chunk } : {};
    }
    case "chunk_done": {
      const text = payload.text;
      if (typeof text !== "string" || !text) return {};
      const before = current.sourceText || current.lastNormalizedText;
      return { diffSegments: computeDiff(before, text), text, lastNormalizedText: text };
    }
    case "done":
    case "error":
      return { analyzingChunk: null };
    default:
      return {};
  }
}

/**
 * The editor's handlers and the normalise button's flow. The progress events of a
 * normalisation are listened to for as long as the caller is shown.
 */
export function useNormalize(state: NormalizeState, update: Update<NormalizeState>) {
  const facilities = useContext(FacilitiesContext);
  // The events come only while a normalisation runs, which loaded the diff before it started.
  const onProgress = useCallback(
    (payload: EventPayload) => {
      const computeDiff = loadedDiff();
      if (computeDiff) update((current) => progressPatch(payload, current, computeDiff));
    },
    [update],
  );
  useShellEvent("tts-normalize-progress", onProgress);

  // While a diff shows, it follows the edit; otherwise the edit is what the next
  // normalisation starts from. A diff shows only after a normalisation, which loaded it.
  const onTextChange = useCallback(
    (text: string) =>
      update((current) => {
        const computeDiff = loadedDiff();
        return {
          text,
          lastNormalizedText: text,
          isNormalized: false,
          ...(hasSegments(current) && computeDiff
            ? { diffSegments: computeDiff(current.sourceText, text) }
            : { sourceText: text }),
        };
      }),
    [update],
  );

  // The source text stays: the next normalisation starts again from the text before the last.
  const onClearDiff = useCallback(
    () => update({ diffSegments: null, isNormalized: false }),
    [update],
  );

  const { sourceText, text, emotion, emphasis, pause } = state;
  const onNormalize = useCallback(async () => {
    const source = sourceText || text;
    if (!source.trim()) return;
    const [speechApi, computeDiff] = await Promise.all([facilities.speechApi(), loadDiff()]);
    if (!speechApi || !computeDiff) return;

    // A text marked normalised keeps the source it came from, so normalising again starts
    // from the text before the first normalisation.
    update((current) => ({
      isNormalizing: true,
      pageError: null,
      diffSegments: null,
      statusMessage: "Đang chuẩn hóa văn bản (áp dụng cảm xúc & nhấn giọng)...",
      ...(current.isNormalized ? {} : { sourceText: source }),
    }));
    try {
      const reply = await speechApi.normalize({ text: source, emotion, emphasis, pause });
      const result = reply.normalized_text || source;
      update((current) => ({
        diffSegments: computeDiff(current.sourceText || source, result),
        text: result,
        lastNormalizedText: result,
        isNormalized: true,
      }));
    } catch (failure) {
      // The text and the diff stay as the progress events left them.
      const message = failureText(failure);
      update({ pageError: message, statusMessage: `Lỗi chuẩn hóa: ${message}` });
    } finally {
      update({ isNormalizing: false });
    }
  }, [sourceText, text, emotion, emphasis, pause, facilities, update]);

  return { onTextChange, onClearDiff, onNormalize };
}
