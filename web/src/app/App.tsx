import { Suspense, useMemo } from "react";

import { AudioFileList } from "../components/AudioFileList";
import { StatusBar } from "../components/StatusBar";
import { TextEditor } from "../components/TextEditor";
import { TitleBar } from "../components/TitleBar";
import { loadedOnFirstUse } from "../components/ui/OnFirstUse";
import { VoiceControlPanel } from "../components/VoiceControlPanel";
import { panelStateHandlers } from "../lib/panelRules";
import type { VoiceInfo } from "../lib/tts";
import { audioListProps, setupWizardProps, textEditorProps, voicePanelProps } from "./componentProps";
import { usePatchState, type PageState } from "./pageState";
import { statusBarInputs } from "./statusBarInputs";
import { useGeneration } from "./useGeneration";
import { useHealthPolling } from "./useHealthPolling";
import { useLibrary } from "./useLibrary";
import { useNormalize } from "./useNormalize";
import { usePlayer } from "./usePlayer";
import { useStartup } from "./useStartup";
import { useVoices } from "./useVoices";

// Only a first run shows the wizard: it is loaded then.
const SetupWizard = loadedOnFirstUse(() => import("../components/SetupWizard"), "SetupWizard");

/** Shown until the server's own list arrives. */
const defaultVoices: VoiceInfo[] = [
  {
    id: "Sorelvian_comnon_voice_01",
    name: "Giọng Phổ Thông 01",
    details: "Giọng Nam - Miền Nam",
    has_rvc: true,
    type: "default",
  },
  {
    id: "Sorelvian_comnon_voice_02",
    name: "Giọng Phổ Thông 02",
    details: "Giọng Nữ - Miền Bắc",
    has_rvc: true,
    type: "default",
  },
];

/** What the user sees on every start: nothing of it is stored but the settings file. */
const initialPageState: PageState = {
  voices: defaultVoices,
  selectedSpeaker: "Sorelvian_comnon_voice_01",
  rate: 1,
  pitch: 0,
  emotion: 50,
  emphasis: 0,
  pause: 30,
  outputFormat: "wav",
  fileName: "",
  text: "",
  sourceText: "",
  lastNormalizedText: "",
  diffSegments: null,
  diffBase: null,
  isNormalized: false,
  analyzingChunk: null,
  isNormalizing: false,
  isGenerating: false,
  llmLoading: true,
  connectionStatus: "connecting",
  setupRequirement: null,
  installedVoiceIds: [],
  isDownloadingVoice: false,
  voiceDownloadProgress: 0,
  statusMessage: "",
  pageError: null,
  progressPercent: 0,
  files: [],
  selectedFileIds: [],
  activeFileName: "",
  activeFilePath: "",
  player: null,
  isPlaying: false,
  currentTime: 0,
  duration: 0,
  settings: { autoPlay: true, saveHistory: true, outputDir: "" },
};

/** The page: its state, the flows that keep it current, and the screen that shows it. */
export function App() {
  const [state, update] = usePatchState(initialPageState);
  const { onSetupComplete } = useStartup(state.voices, update);
  useHealthPolling(state.connectionStatus, update);
  useVoices(state, update);
  const { onTextChange, onClearDiff, onNormalize } = useNormalize(state, update);
  const rescan = useLibrary(state.settings.outputDir, update);
  const { play, ...playerHandlers } = usePlayer(state, update);
  const flows = useGeneration(state, update, rescan, play);
  const panelHandlers = useMemo(() => panelStateHandlers(update), [update]);

  const { connectionStatus, setupRequirement } = state;
  if (connectionStatus === "need_setup") {
    return (
      setupRequirement && (
        <Suspense fallback={null}>
          <SetupWizard {...setupWizardProps(setupRequirement, onSetupComplete)} />
        </Suspense>
      )
    );
  }
  return (
    <div className="flex h-screen flex-col overflow-hidden select-none">
      <TitleBar />
      <main className="flex min-h-0 flex-1 flex-col gap-4 p-6">
        <h1 className="sr-only">Sorelvian</h1>
        <TextEditor {...textEditorProps(state, { onTextChange, onClearDiff })} />
        <VoiceControlPanel
          {...voicePanelProps(state, { ...panelHandlers, onNormalize, ...flows })}
        />
        <AudioFileList {...audioListProps(state, playerHandlers)} />
      </main>
      <StatusBar {...statusBarInputs({ ...state, connectionStatus })} />
    </div>
  );
}
