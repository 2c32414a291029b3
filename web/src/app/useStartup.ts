// The page's start: its settings, whether the speech engine is complete on disk, and the hand
// over from the first-run set-up to the speech server.

import { useCallback, useContext, useEffect, useState } from "react";

import { startingMessage } from "../lib/healthDecision";
import type { VoiceInfo } from "../lib/tts";
import { FacilitiesContext, type Facilities } from "../shell/facilities";
import { failureText } from "./failureText";
import type { Commands } from "../shell/facilities";
import { findInstalledVoices, refreshInstalledVoices } from "./installedVoices";
import type { PageState, Update } from "./pageState";
import { takeSettingsRead } from "./settingsRead";
import { showMessage } from "./showMessage";
import type { AppSettings, DependencyStatus, SetupRequirement } from "./types";

type StartupState = Pick<
  PageState,
  "settings" | "connectionStatus" | "statusMessage" | "setupRequirement" | "installedVoiceIds"
>;

const defaultSettings: AppSettings = { autoPlay: true, saveHistory: true, outputDir: "" };

/** Gives the settings the documents folder as output folder, and stores them so. */
async function settleInDocuments(
  commands: Commands,
  settings: AppSettings,
  update: Update<StartupState>,
) {
  const outputDir = await commands.getSorelvianDocumentsDir();
  const settled = { ...settings, outputDir };
  update({ settings: settled });
  await commands.saveSettings({ settings: settled });
}

async function loadSettings(
  commands: Commands,
  update: Update<StartupState>,
  facilities: Pick<Facilities, "message">,
) {
  try {
    const stored = await takeSettingsRead(commands);
    if (stored.outputDir) update({ settings: stored });
    else await settleInDocuments(commands, stored, update);
  } catch (failure) {
    // No settings file, or one that cannot be read: the defaults take its place. A damaged
    // one was kept aside first, and the user must learn where, or the jobs of the folder it
    // named seem lost.
    const text = failureText(failure);
    if (text.includes("settings.json.damaged")) void showMessage(facilities, text, "Cài đặt");
    try {
      await settleInDocuments(commands, defaultSettings, update);
    } catch {
      // Without a documents folder the page has no output folder; nothing else depends on it.
    }
  }
}

function setupRequirementOf(found: DependencyStatus): SetupRequirement {
  return {
    python: found.python_ready,
    model: found.base_model_ready,
    textNor: found.text_nor_model_ready,
    pythonUrl: found.download_url_python,
    modelUrl: found.download_url_model,
    textNorUrl: found.download_url_text_nor,
  };
}

/**
 * Runs the start-up sequence once: the settings (the read the page's entry has started, if it
 * has), then the check of the engine's parts on disk.
 * A missing part, the normalisation model included, sends the page to the first-run set-up.
 * Returns `onSetupComplete`, which starts the speech server once the set-up has fetched them.
 */
export function useStartup(voices: VoiceInfo[], update: Update<StartupState>) {
  const facilities = useContext(FacilitiesContext);
  const [initialVoices] = useState(voices);

  useEffect(() => {
    void (async () => {
      const commands = await facilities.commands();
      if (!commands) return;
      await loadSettings(commands, update, facilities);
      try {
        const found = await commands.checkLocalDependencies();
        if (found.python_ready && found.base_model_ready && found.text_nor_model_ready) {
          await refreshInstalledVoices(commands, initialVoices, update);
        } else {
          update({ setupRequirement: setupRequirementOf(found), connectionStatus: "need_setup" });
        }
      } catch (failure) {
        // The health polling still tells whether the server comes up.
        console.error("Check dependencies error:", failure);
      }
    })();
  }, [facilities, initialVoices, update]);

  const onSetupComplete = useCallback(async () => {
    const commands = await facilities.commands();
    if (!commands) return;
    update({ connectionStatus: "connecting", statusMessage: startingMessage });
    try {
      await commands.startTtsServer();
      update({ installedVoiceIds: await findInstalledVoices(commands, voices) });
    } catch (failure) {
      console.error("Start tts server error:", failure);
      update({ connectionStatus: "error", statusMessage: failureText(failure) });
    }
  }, [facilities, voices, update]);

  return { onSetupComplete };
}
