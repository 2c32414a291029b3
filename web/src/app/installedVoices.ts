// Which of the page's voices have their model on disk.

import type { VoiceInfo } from "../lib/tts";
import type { Commands } from "../shell/facilities";
import type { PageState, Update } from "./pageState";

/** The ids of the installed voices, asked one voice at a time in list order. */
export async function findInstalledVoices(commands: Commands, voices: VoiceInfo[]): Promise<string[]> {
  const installed: string[] = [];
  for (const voice of voices) {
    const present = await commands.checkVoiceModelInstalled({
      voiceId: voice.id,
      voiceType: voice.type ?? "default",
    });
    if (present) installed.push(voice.id);
  }
  return installed;
}

/** Replaces the installed voices by a fresh check; a failed check keeps the ones known. */
export async function refreshInstalledVoices(
  commands: Commands,
  voices: VoiceInfo[],
  update: Update<Pick<PageState, "installedVoiceIds">>,
) {
  try {
    update({ installedVoiceIds: await findInstalledVoices(commands, voices) });
  } catch (failure) {
    console.error("Error checking installed voices:", failure);
  }
}
