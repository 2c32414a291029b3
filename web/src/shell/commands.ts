// The program's own commands, one typed function each. The program reads every payload by its
// keys; each function writes them in one fixed order and sends nothing else, so what crosses the
// bridge does not depend on how a caller spells its argument.

import type { AppSettings, AudioEntry, DependencyStatus } from "../app/types";
import type { HwStats } from "../app/useHwStats";
import type { HardwareEntry } from "../lib/speedEstimate";
import type { NormalizeResult, ServerStatus, SynthesisResult, VoiceInfo } from "../lib/tts";
import { invoke } from "./bridge";

// ---- Settings and folders ----

export const loadSettings = () => invoke<AppSettings>("load_settings");

export function saveSettings({ settings }: { settings: AppSettings }): Promise<null> {
  return invoke<null>("save_settings", { settings });
}

/** The program's folder under the user's documents, the default output folder. */
export const getSorelvianDocumentsDir = () => invoke<string>("get_sorelvian_documents_dir");

/** Shows the file selected in the system's file manager. */
export function showInFolder({ path }: { path: string }): Promise<null> {
  return invoke<null>("show_in_folder", { path });
}

// ---- The engine's parts on disk ----

export const checkLocalDependencies = () => invoke<DependencyStatus>("check_local_dependencies");

/** Fetches an archive and unpacks it into the program's data, with "download-progress" events. */
export function downloadDependency({ url, targetName }: { url: string; targetName: string }): Promise<null> {
  return invoke<null>("download_dependency", { url, targetName });
}

export function checkVoiceModelInstalled({
  voiceId,
  voiceType,
}: {
  voiceId: string;
  voiceType: string;
}): Promise<boolean> {
  return invoke<boolean>("check_voice_model_installed", { voiceId, voiceType });
}

export const startTtsServer = () => invoke<null>("start_tts_server");

// ---- The machine ----

export const getHardwareList = () => invoke<HardwareEntry[]>("get_hardware_list");

export const getHwStats = () => invoke<HwStats>("get_hw_stats");

// ---- The library ----

export function scanAudioFiles({ outputDir }: { outputDir: string }): Promise<AudioEntry[]> {
  return invoke<AudioEntry[]>("scan_audio_files", { outputDir });
}

export function deleteAudioFile({ filePath }: { filePath: string }): Promise<null> {
  return invoke<null>("delete_audio_file", { filePath });
}

/** A job for later: a folder holding the text and every setting, without audio yet. */
export interface ScheduledJob {
  outputDir: string;
  /** The local date, year-month-day. */
  dateStr: string;
  text: string;
  fileName?: string;
  outputFormat: string;
  speaker: string;
  rate: number;
  pitch: number;
  emotion: number;
  emphasis: number;
  pause: number;
}

/** Gives the new job folder's path. */
export function createScheduleFolder(job: ScheduledJob): Promise<string> {
  const { outputDir, dateStr, text, fileName, outputFormat, speaker } = job;
  const { rate, pitch, emotion, emphasis, pause } = job;
  return invoke<string>("create_schedule_folder", {
    outputDir,
    dateStr,
    text,
    fileName,
    outputFormat,
    speaker,
    rate,
    pitch,
    emotion,
    emphasis,
    pause,
  });
}

// ---- The speech server ----

/**
 * One synthesis. Left out, a setting takes the server's default; for a job folder (its path as
 * `outputDir`), an empty text and null settings take the folder's own files.
 */
export interface SynthesisRequest {
  text: string;
  speaker?: string | null;
  outputDir?: string;
  fileName?: string | null;
  outputFormat?: string | null;
  clearCache?: boolean;
  skipLlm?: boolean;
  rate?: number | null;
  pitch?: number | null;
  emotion?: number | null;
  emphasis?: number | null;
}

export function ttsSynthesize(request: SynthesisRequest): Promise<SynthesisResult> {
  const { text, speaker, outputDir, fileName, outputFormat, clearCache, skipLlm } = request;
  const { rate, pitch, emotion, emphasis } = request;
  return invoke<SynthesisResult>("tts_synthesize", {
    text,
    speaker,
    outputDir,
    fileName,
    outputFormat,
    clearCache,
    skipLlm,
    rate,
    pitch,
    emotion,
    emphasis,
  });
}

export interface NormalizeRequest {
  text: string;
  emotion?: number;
  emphasis?: number;
  pause?: number;
}

export function ttsNormalize({ text, emotion, emphasis, pause }: NormalizeRequest): Promise<NormalizeResult> {
  return invoke<NormalizeResult>("tts_normalize", { text, emotion, emphasis, pause });
}

export const ttsHealth = () => invoke<ServerStatus>("tts_health");

export const ttsListVoices = () => invoke<VoiceInfo[]>("tts_list_voices");

export const ttsShutdown = () => invoke<null>("tts_shutdown");
