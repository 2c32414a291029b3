// Which of the page's voices have their model on disk.

import type { invoke } from "../shell/bridge";
import type { VoiceInfo } from "../lib/tts";
import type { PageState, Update } from "./pageState";

export type Invoke = typeof invoke;

/** The ids of the installed voices, asked one voice at a time in list order. */
export async function findInstalledVoices(invoke: Invoke, voices: VoiceInfo[]): Promise<string[]> {
  const installed: string[] = [];
  for (const voice of voices) {
    const present = await invoke<boolean>("check_voice_model_installed", {
      voiceId: voice.id,
      voiceType: voice.type ?? "default",
    });
    if (present) installed.push(voice.id);
  }
  return installed;
}

/** Replaces the installed voices by a fresh check; a failed check keeps the ones known. */
export async function refreshInstalledVoices(
  invoke: Invoke,
  voices: VoiceInfo[],
  update: Update<Pick<PageState, "installedVoiceIds">>,
) {
  try {
    update({ installedVoiceIds: await findInstalledVoices(invoke, voices) });
  } catch (failure) {
    console.error("Error checking installed voices:", failure);
  }
}
