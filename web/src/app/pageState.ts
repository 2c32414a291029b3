// The page's state: one record, changed by patches, so that a flow can set the fields that
// belong together (a health reply's status, message and loading flag) in one step.

import { useReducer } from "react";

import type { VoiceInfo } from "../lib/tts";
import type {
  AppSettings,
  AudioListItem,
  ConnectionStatus,
  DiffSegment,
  SetupRequirement,
} from "./types";

export interface PageState {
  voices: VoiceInfo[];
  selectedSpeaker: string;
  rate: number;
  pitch: number;
  emotion: number;
  /** No control changes it: it is always 0. */
  emphasis: number;
  pause: number;
  outputFormat: string;
  fileName: string;
  text: string;
  sourceText: string;
  lastNormalizedText: string;
  diffSegments: DiffSegment[] | null;
  /** The old text of a diff against `text` still owed: worked out once nothing hides it. */
  diffBase: string | null;
  isNormalized: boolean;
  analyzingChunk: string | null;
  isNormalizing: boolean;
  isGenerating: boolean;
  /** The speech server is not ready yet: generation waits. */
  llmLoading: boolean;
  connectionStatus: ConnectionStatus;
  setupRequirement: SetupRequirement | null;
  installedVoiceIds: string[];
  isDownloadingVoice: boolean;
  voiceDownloadProgress: number;
  statusMessage: string;
  pageError: string | null;
  progressPercent: number;
  files: AudioListItem[];
  /** Row ids, which are paths, so a selection outlives a rescan. */
  selectedFileIds: string[];
  activeFileName: string;
  activeFilePath: string;
  /** The one player of the page; every player plays at volume 1. */
  player: HTMLAudioElement | null;
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  settings: AppSettings;
}

/** A change of some fields, or a function of the current record that gives one. */
export type Patch<T> = Partial<T> | ((current: T) => Partial<T>);

/** Applies a patch; stable for the life of the component. */
export type Update<T> = (patch: Patch<T>) => void;

function applyPatch<T>(current: T, patch: Patch<T>): T {
  return { ...current, ...(typeof patch === "function" ? patch(current) : patch) };
}

/** A record in state with an updater that merges patches into it. */
export function usePatchState<T extends object>(initial: T): [T, Update<T>] {
  return useReducer(applyPatch<T>, initial);
}
