// The speech API: the page's wrapper of the speech engine's commands and events, loaded the
// first time a flow needs it.

import { assetUrl, listen, type UnlistenFn } from "../shell/bridge";
import {
  ttsHealth,
  ttsListVoices,
  ttsNormalize,
  ttsShutdown,
  ttsSynthesize,
  type SynthesisRequest,
} from "../shell/commands";

const defaultSpeaker = "Sorelvian_comnon_voice_01";

export interface SynthesisResult {
  status: string;
  audio_path?: string;
  elapsed_sec?: number;
  source?: string;
  message?: string;
}

export interface SynthesisOutcome {
  response: SynthesisResult;
  /** Where the page can play the new file, made new for every call; null without a file. */
  audioUrl: string | null;
}

export interface ServerStatus {
  server_ready: boolean;
  device?: string;
  message?: string;
  /** The program no longer starts the server again; `message` says why, with its log's end. */
  server_failed?: boolean;
}

export interface NormalizeResult {
  status: string;
  normalized_text: string;
}

export interface VoiceInfo {
  id: string;
  name: string;
  details: string;
  has_rvc: boolean;
  type: string | null;
}

/** An event payload as the program sends it: a JSON object. */
export type EventPayload = Record<string, unknown>;

/** Sends the request as it is: what it leaves out, the server decides. */
export const generateAudio = ttsSynthesize;

export async function synthesize({
  speaker = defaultSpeaker,
  clearCache = false,
  skipLlm = false,
  ...rest
}: SynthesisRequest): Promise<SynthesisOutcome> {
  const response = await generateAudio({ ...rest, speaker, clearCache, skipLlm });
  // The path goes to the asset URL exactly as the program wrote it, back-slashes included.
  const audioUrl = response.audio_path
    ? `${assetUrl(response.audio_path)}?t=${Date.now()}`
    : null;
  return { response, audioUrl };
}

export const queryHealth = ttsHealth;

export const normalize = ttsNormalize;

export const listVoices = ttsListVoices;

export async function shutdown(): Promise<void> {
  await ttsShutdown();
}

// The handlers get the payload itself, not the event that wraps it.
function onPayload(event: string, handler: (payload: EventPayload) => void): Promise<UnlistenFn> {
  return listen<EventPayload>(event, ({ payload }) => handler(payload));
}

export const onSynthesisProgress = (handler: (payload: EventPayload) => void) =>
  onPayload("tts-progress", handler);
export const onNormalizeProgress = (handler: (payload: EventPayload) => void) =>
  onPayload("tts-normalize-progress", handler);
export const onLifecycleEvent = (handler: (payload: EventPayload) => void) =>
  onPayload("tts-lifecycle", handler);
export const onDownloadProgress = (handler: (payload: EventPayload) => void) =>
  onPayload("download-progress", handler);
