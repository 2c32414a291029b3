// The voice panel's flows bound to the page: generate, schedule, batch and voice download, and
// the synthesis progress that every generation and batch run reports.

import { useCallback, useContext, useMemo } from "react";

import type { EventPayload } from "../lib/tts";
import { FacilitiesContext } from "../shell/facilities";
import {
  downloadVoice,
  followSynthesisProgress,
  generate,
  generateSelected,
  schedule,
  type FlowContext,
} from "./generationFlows";
import type { PageState, Update } from "./pageState";
import { useShellEvent } from "./useShellEvent";

export function useGeneration(
  state: PageState,
  update: Update<PageState>,
  rescan: () => Promise<void>,
  play: (url: string) => void,
) {
  const facilities = useContext(FacilitiesContext);

  // Registered once for the page's life, whichever flow started the synthesis.
  const followProgress = useCallback(
    (payload: EventPayload) => followSynthesisProgress(update, payload),
    [update],
  );
  useShellEvent("tts-progress", followProgress);

  const context: FlowContext = useMemo(
    () => ({ facilities, update, rescan, play }),
    [facilities, update, rescan, play],
  );
  return {
    onGenerate: () => void generate(context, state),
    onSchedule: () => void schedule(context, state),
    onGenerateSelected: () => void generateSelected(context, state),
    onDownloadVoice: (voiceId: string) => void downloadVoice(context, state, voiceId),
  };
}
