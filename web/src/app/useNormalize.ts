// Normalisation and the editor's edits: the text, the text normalisation works from, the diff
// between them and the normalised mark, kept together.

import { useCallback, useContext, useEffect, useRef } from "react";

import { foldProgress, progressPatch, type ProgressBatch } from "../lib/normalizeProgress";
import type { EventPayload } from "../lib/tts";
import { FacilitiesContext } from "../shell/facilities";
import { requestDiff } from "./backgroundDiff";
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
  | "diffBase"
  | "isNormalized"
  | "analyzingChunk"
  | "isNormalizing"
  | "statusMessage"
  | "pageError"
  | "emotion"
  | "emphasis"
  | "pause"
>;

// A diff shows, or is owed to the text and shows once the analysed chunk goes.
const showsDiff = (state: Pick<PageState, "diffSegments" | "diffBase">) =>
  !!state.diffSegments?.length || state.diffBase !== null;

/**
 * The editor's handlers and the normalise button's flow. The progress events of a
 * normalisation are listened to for as long as the caller is shown.
 */
export function useNormalize(state: NormalizeState, update: Update<NormalizeState>) {
  const facilities = useContext(FacilitiesContext);

  // The events of a frame are folded into one batch and applied at the next animation frame;
  // the flow applies what is left before its reply, so that the reply comes last.
  const batch = useRef<ProgressBatch | null>(null);
  const frame = useRef<number | null>(null);
  const applyBatch = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    const events = batch.current;
    batch.current = null;
    if (events) update((current) => progressPatch(current, events));
  }, [update]);
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    batch.current = null;
  }, []);

  const onProgress = useCallback(
    (payload: EventPayload) => {
      batch.current = foldProgress(batch.current ?? {}, payload);
      frame.current ??= requestAnimationFrame(applyBatch);
    },
    [applyBatch],
  );
  useShellEvent("tts-normalize-progress", onProgress);

  // An edit drops the diff, as it clears the mark: working the diff of a long text out again
  // and marking it anew at every key would cost more than a key may take. The edit that drops
  // it keeps the source, so that the next normalisation starts from the text before the last;
  // without a diff, the edit is what the next normalisation starts from.
  const onTextChange = useCallback(
    (text: string) =>
      update((current) => ({
        text,
        lastNormalizedText: text,
        isNormalized: false,
        ...(showsDiff(current) ? { diffSegments: null, diffBase: null } : { sourceText: text }),
      })),
    [update],
  );

  // The diff owed to the text, worked out once no analysed chunk hides it; an answer for texts
  // that changed meanwhile is dropped, the newer texts have asked for theirs.
  const { diffBase, analyzingChunk } = state;
  useEffect(() => {
    if (diffBase === null || analyzingChunk) return;
    requestDiff(diffBase, state.text, (segments) =>
      update((current) =>
        current.diffBase === diffBase && current.text === state.text
          ? { diffSegments: segments, diffBase: null }
          : {},
      ),
    );
  }, [diffBase, analyzingChunk, state.text, update]);

  // The source text stays: the next normalisation starts again from the text before the last.
  const onClearDiff = useCallback(
    () => update({ diffSegments: null, diffBase: null, isNormalized: false }),
    [update],
  );

  const { sourceText, text, emotion, emphasis, pause } = state;
  const onNormalize = useCallback(async () => {
    const source = sourceText || text;
    if (!source.trim()) return;
    const speechApi = await facilities.speechApi();
    if (!speechApi) return;

    // A text marked normalised keeps the source it came from, so normalising again starts
    // from the text before the first normalisation.
    update((current) => ({
      isNormalizing: true,
      pageError: null,
      diffSegments: null,
      diffBase: null,
      statusMessage: "Đang chuẩn hóa văn bản (áp dụng cảm xúc & nhấn giọng)...",
      ...(current.isNormalized ? {} : { sourceText: source }),
    }));
    try {
      const reply = await speechApi.normalize({ text: source, emotion, emphasis, pause });
      const result = reply.normalized_text || source;
      applyBatch();
      update((current) => ({
        diffBase: current.sourceText || source,
        text: result,
        lastNormalizedText: result,
        isNormalized: true,
      }));
    } catch (failure) {
      // The text and the diff stay as the progress events left them.
      applyBatch();
      const message = failureText(failure);
      update({ pageError: message, statusMessage: `Lỗi chuẩn hóa: ${message}` });
    } finally {
      update({ isNormalizing: false });
    }
  }, [sourceText, text, emotion, emphasis, pause, facilities, update, applyBatch]);

  return { onTextChange, onClearDiff, onNormalize };
}
