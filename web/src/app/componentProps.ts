// Which field of the page's state and which handler each screen receives. App renders the
// screens with these, and the screens' tests build their props here too, so a prop wired to
// the wrong field fails them. (The status bar's inputs have a module of their own.)

import type { AudioFileListProps } from "../components/AudioFileList";
import type { TextEditorProps } from "../components/TextEditor";
import type { VoiceControlPanelProps } from "../components/VoiceControlPanel";
import { panelDisabledFlags, type PanelState } from "../lib/panelRules";
import type { SetupInputs } from "../lib/setupSteps";
import type { PageState } from "./pageState";
import type { SetupRequirement } from "./types";

/** The first-run set-up: what the start-up found missing, and where each part comes from. */
export function setupWizardProps(
  requirement: SetupRequirement,
  onSetupComplete: () => void,
): SetupInputs & { onSetupComplete: () => void } {
  return {
    pythonReady: requirement.python,
    modelReady: requirement.model,
    textNorReady: requirement.textNor,
    downloadUrlPython: requirement.pythonUrl,
    downloadUrlModel: requirement.modelUrl,
    downloadUrlTextNor: requirement.textNorUrl,
    onSetupComplete,
  };
}

export function textEditorProps(
  state: Pick<
    PageState,
    "text" | "analyzingChunk" | "diffSegments" | "diffBase" | "isNormalizing"
  >,
  handlers: Pick<TextEditorProps, "onTextChange" | "onClearDiff">,
): TextEditorProps {
  return {
    text: state.text,
    analyzingChunk: state.analyzingChunk,
    diffSegments: state.diffSegments,
    diffOwed: state.diffBase !== null,
    isNormalizing: state.isNormalizing,
    ...handlers,
  };
}

type PanelHandlers = Pick<
  VoiceControlPanelProps,
  Extract<keyof VoiceControlPanelProps, `on${string}`>
>;

type PanelSource = PanelState &
  Pick<
    PageState,
    | "voices"
    | "installedVoiceIds"
    | "isGenerating"
    | "isNormalizing"
    | "isDownloadingVoice"
    | "voiceDownloadProgress"
    | "text"
    | "llmLoading"
    | "selectedFileIds"
  >;

/** The voice panel: the page's values, the buttons it closes, and every handler. */
export function voicePanelProps(state: PanelSource, handlers: PanelHandlers): VoiceControlPanelProps {
  return {
    selectedSpeaker: state.selectedSpeaker,
    voices: state.voices,
    installedVoiceIds: state.installedVoiceIds,
    rate: state.rate,
    pitch: state.pitch,
    emotion: state.emotion,
    emphasis: state.emphasis,
    pause: state.pause,
    outputFormat: state.outputFormat,
    fileName: state.fileName,
    isGenerating: state.isGenerating,
    isNormalizing: state.isNormalizing,
    isNormalized: state.isNormalized,
    isDownloadingVoice: state.isDownloadingVoice,
    voiceDownloadProgress: state.voiceDownloadProgress,
    ...panelDisabledFlags(state),
    ...handlers,
  };
}

type ListHandlers = Pick<
  AudioFileListProps,
  "onPlayFile" | "onPlay" | "onPause" | "onSeek" | "onSelectionChange" | "onDelete"
>;

/** The library and its player bar, which shows the active file. */
export function audioListProps(
  state: Pick<
    PageState,
    | "files"
    | "selectedFileIds"
    | "activeFilePath"
    | "activeFileName"
    | "isPlaying"
    | "currentTime"
    | "duration"
  >,
  handlers: ListHandlers,
): AudioFileListProps {
  return {
    files: state.files,
    selectedFileIds: state.selectedFileIds,
    activeFilePath: state.activeFilePath,
    fileName: state.activeFileName,
    isPlaying: state.isPlaying,
    currentTime: state.currentTime,
    duration: state.duration,
    ...handlers,
  };
}
