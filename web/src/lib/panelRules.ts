// The voice panel's rules that belong to the page: which buttons are open, and how the panel's
// handlers change the page's state.

import type { PageState, Update } from "../app/pageState";
import { fileNameForFormat } from "./fileNameRules";

/** The voice a reset selects. */
export const defaultSpeaker = "Sorelvian_comnon_voice_01";

type FlagSource = Pick<
  PageState,
  "text" | "isGenerating" | "llmLoading" | "isDownloadingVoice" | "selectedFileIds"
>;

export interface PanelDisabledFlags {
  /** Schedule and generate. */
  disabled: boolean;
  /** Generate, besides `disabled`. */
  generateDisabled: boolean;
  /** The batch run. */
  generateSelectedDisabled: boolean;
}

/** Which of the flow buttons are closed, from the page's state. */
export function panelDisabledFlags(page: FlagSource): PanelDisabledFlags {
  const busy = page.isGenerating || page.llmLoading || page.isDownloadingVoice;
  return {
    disabled: page.text.trim() === "" || busy,
    // One generation makes one file: it cannot stand for several chosen rows.
    generateDisabled: page.selectedFileIds.length > 1 || page.isDownloadingVoice,
    // Selected rows need not be jobs: the batch run itself skips those that are not.
    generateSelectedDisabled: busy || page.selectedFileIds.length === 0,
  };
}

/** A voice that is not installed is downloaded first: its button replaces generate. */
export function needsVoiceDownload(
  page: Pick<PageState, "installedVoiceIds" | "selectedSpeaker">,
): boolean {
  return !page.installedVoiceIds.includes(page.selectedSpeaker);
}

export type NormalizeButtonLook = "normalizing" | "normalized" | "idle";

export function normalizeButtonLook(
  page: Pick<PageState, "isNormalizing" | "isNormalized">,
): NormalizeButtonLook {
  if (page.isNormalizing) return "normalizing";
  return page.isNormalized ? "normalized" : "idle";
}

/** The prosody and voice a reset brings back; format, file name, text and diff stay. */
export const resetPatch = {
  rate: 1,
  pitch: 0,
  emotion: 50,
  emphasis: 0,
  pause: 30,
  selectedSpeaker: defaultSpeaker,
  isNormalized: false,
} satisfies Partial<PageState>;

/** The page values the panel edits. */
export type PanelState = Pick<
  PageState,
  | "selectedSpeaker"
  | "rate"
  | "pitch"
  | "emotion"
  | "emphasis"
  | "pause"
  | "outputFormat"
  | "fileName"
  | "isNormalized"
>;

/**
 * The panel's handlers that only change the page's state. Emotion, emphasis and pause are part
 * of the normalisation request, so changing one of them clears the normalised mark; speed,
 * pitch, voice, format and file name do not reach the normaliser and leave it.
 */
export function panelStateHandlers(update: Update<PanelState>) {
  return {
    onSpeakerChange: (selectedSpeaker: string) => update({ selectedSpeaker }),
    onRateChange: (rate: number) => update({ rate }),
    onPitchChange: (pitch: number) => update({ pitch }),
    onEmotionChange: (emotion: number) => update({ emotion, isNormalized: false }),
    onEmphasisChange: (emphasis: number) => update({ emphasis, isNormalized: false }),
    onPauseChange: (pause: number) => update({ pause, isNormalized: false }),
    onReset: () => update(resetPatch),
    onFileNameChange: (fileName: string) => update({ fileName }),
    onFormatChange: (outputFormat: string) =>
      update((current) => ({
        outputFormat,
        fileName: fileNameForFormat(current.fileName, outputFormat),
      })),
  };
}
