// The voice list: the server's voices once it is ready, and which of them are installed.

import { useContext, useEffect } from "react";

import { FacilitiesContext } from "../shell/facilities";
import { refreshInstalledVoices } from "./installedVoices";
import type { PageState, Update } from "./pageState";

type VoiceState = Pick<
  PageState,
  "voices" | "selectedSpeaker" | "connectionStatus" | "installedVoiceIds"
>;

/**
 * Checks the installed voices whenever the list is replaced (and once at the start), and fetches
 * the server's list when it becomes ready and again at each choice of voice while it is.
 */
export function useVoices(state: VoiceState, update: Update<VoiceState>) {
  const { voices, selectedSpeaker, connectionStatus } = state;
  const facilities = useContext(FacilitiesContext);

  useEffect(() => {
    void (async () => {
      const commands = await facilities.commands();
      if (commands) await refreshInstalledVoices(commands, voices, update);
    })();
  }, [voices, facilities, update]);

  const ready = connectionStatus === "ready";
  useEffect(() => {
    if (!ready) return;
    void (async () => {
      const speechApi = await facilities.speechApi();
      if (!speechApi) return;
      try {
        const listed = await speechApi.listVoices();
        // Without voices from the server the page keeps the ones it has.
        if (listed.length === 0) return;
        update((current) => ({
          voices: listed,
          selectedSpeaker: listed.some((voice) => voice.id === current.selectedSpeaker)
            ? current.selectedSpeaker
            : listed[0].id,
        }));
      } catch (failure) {
        console.error("Lỗi khi tải danh sách giọng nói động:", failure);
      }
    })();
  }, [ready, selectedSpeaker, facilities, update]);
}
