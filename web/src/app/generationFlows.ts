// The flows that make audio or prepare it: generate now, schedule a job for later, run the
// selected jobs, and download a voice that is not installed. Each takes the page's state as it
// was when its button was pressed and reports through patches.

import { isolatedName } from "../lib/bidiControls";
import {
  batchJobs,
  batchStepMessage,
  generatedRow,
  localDateStamp,
  speakerShown,
  voiceArchive,
} from "../lib/generation";
import type { EventPayload } from "../lib/tts";
import type { Facilities } from "../shell/facilities";
import { failureText } from "./failureText";
import type { PageState, Update } from "./pageState";
import { showMessage } from "./showMessage";

export interface FlowContext {
  facilities: Pick<Facilities, "commands" | "listen" | "message" | "speechApi">;
  update: Update<PageState>;
  rescan: () => Promise<void>;
  /** Replaces the page's player by a new one for the URL, playing at once. */
  play: (url: string) => void;
}

/** The end of every generation and batch run, whatever happened. */
const idle = { isGenerating: false, progressPercent: 0 };

export async function generate({ facilities, update, rescan, play }: FlowContext, state: PageState) {
  // The progress bar shows at once, before the first event of the synthesis.
  update({ isGenerating: true, pageError: null, progressPercent: 1 });
  const speechApi = await facilities.speechApi();
  if (!speechApi) return update(idle);
  update({ statusMessage: "Đang chuẩn bị tạo audio..." });
  const { text, selectedSpeaker, outputFormat, fileName } = state;
  const outputDir = state.settings.outputDir;
  try {
    // The pause reaches only normalisation and scheduled jobs, never a synthesis.
    const { response, audioUrl } = await speechApi.synthesize({
      text,
      speaker: selectedSpeaker,
      outputDir: outputDir || undefined,
      clearCache: true,
      skipLlm: true,
      fileName: fileName || undefined,
      outputFormat,
      rate: state.rate,
      pitch: state.pitch,
      emotion: state.emotion,
      emphasis: state.emphasis,
    });
    if (response.status === "ok" && audioUrl && response.audio_path) {
      const row = generatedRow(
        {
          text,
          speaker: speakerShown(state.voices, selectedSpeaker),
          format: outputFormat,
          fileName,
          audioPath: response.audio_path,
          audioUrl,
          elapsedSec: response.elapsed_sec ?? 0,
        },
        new Date(),
      );
      // The rescans of the synthesis's own events may already list the file, with the state
      // it had before it was done: the new row takes its place rather than showing it twice.
      update((current) => ({
        files: [row, ...current.files.filter((file) => file.filePath !== row.filePath)],
        activeFileName: row.name,
        activeFilePath: row.filePath,
      }));
      play(audioUrl);
      // A rescan of those events that began before the file was made can answer after this
      // row came in and take it away again; the rescan that follows it lists the folder as
      // the call left it.
      void rescan();
    }
  } catch (failure) {
    const reason = failureText(failure);
    update({ pageError: reason, statusMessage: `Lỗi: ${reason}` });
  } finally {
    update(idle);
  }
}

/** A synthesis progress event: its message and percent, when it brings them. */
export function followSynthesisProgress(update: Update<PageState>, payload: EventPayload) {
  if (payload.event !== "progress") return;
  const { message, percent } = payload;
  update({
    ...(typeof message === "string" && message && { statusMessage: message }),
    ...(typeof percent === "number" && { progressPercent: percent }),
  });
}

export async function schedule({ facilities, rescan }: FlowContext, state: PageState) {
  if (!state.text.trim()) return;
  const commands = await facilities.commands();
  if (!commands) return;
  try {
    await commands.createScheduleFolder({
      outputDir: state.settings.outputDir,
      dateStr: localDateStamp(new Date()),
      text: state.text,
      fileName: state.fileName || undefined,
      outputFormat: state.outputFormat,
      speaker: state.selectedSpeaker,
      rate: state.rate,
      pitch: state.pitch,
      emotion: state.emotion,
      emphasis: state.emphasis,
      pause: state.pause,
    });
    await rescan();
  } catch (failure) {
    await showMessage(
      facilities,
      `Lỗi khi tạo thư mục lên lịch: ${failureText(failure)}`,
      "Lỗi",
    );
  }
}

export async function generateSelected({ facilities, update, rescan }: FlowContext, state: PageState) {
  const jobs = batchJobs(state.files, state.selectedFileIds);
  if (jobs.length === 0) return;
  update({ isGenerating: true, progressPercent: 1, pageError: null });
  const commands = await facilities.commands();
  if (!commands) return update(idle);
  try {
    for (const [index, job] of jobs.entries()) {
      update({ statusMessage: batchStepMessage(index + 1, jobs.length, job) });
      // Empty and null values leave the text and every setting to the job folder's own files.
      await commands.ttsSynthesize({
        text: "",
        speaker: null,
        outputDir: job.filePath,
        fileName: null,
        outputFormat: null,
        clearCache: false,
        skipLlm: false,
        rate: null,
        pitch: null,
        emotion: null,
        emphasis: null,
      });
      void rescan();
    }
    const done = new Set(jobs.map((job) => job.id));
    update((current) => ({ selectedFileIds: current.selectedFileIds.filter((id) => !done.has(id)) }));
  } catch (failure) {
    // The selection stays as it was, finished jobs included, so the run can be repeated.
    const reason = failureText(failure);
    update({ pageError: reason, statusMessage: `Lỗi khi tạo danh sách: ${reason}` });
  } finally {
    update(idle);
  }
}

export async function downloadVoice({ facilities, update }: FlowContext, state: PageState, voiceId: string) {
  update({ isDownloadingVoice: true, voiceDownloadProgress: 0 });
  const [commands, listen] = await Promise.all([facilities.commands(), facilities.listen()]);
  if (!commands || !listen) return update({ isDownloadingVoice: false });
  let stopListening: (() => void) | undefined;
  try {
    // The download counts from 0 to 100, then the unpacking counts again from 0.
    stopListening = await listen<EventPayload>("download-progress", ({ payload }) => {
      if (typeof payload.percent === "number") update({ voiceDownloadProgress: payload.percent });
    });
    update({ statusMessage: `Đang tải giọng nói ${isolatedName(voiceId)}...` });
    const { download_url_voices } = await commands.checkLocalDependencies();
    await commands.downloadDependency(voiceArchive(download_url_voices, voiceId));
    const voiceType = state.voices.find((voice) => voice.id === voiceId)?.type ?? "default";
    const installed = await commands.checkVoiceModelInstalled({ voiceId, voiceType });
    if (!installed) throw new Error("Không thể xác nhận cài đặt giọng nói.");
    update((current) => ({
      installedVoiceIds: current.installedVoiceIds.includes(voiceId)
        ? current.installedVoiceIds
        : [...current.installedVoiceIds, voiceId],
    }));
    void showMessage(facilities, "Tải thành công giọng nói!", "Thành công");
  } catch (failure) {
    console.error("Voice download error:", failure);
    // A failure of the page's own check reads with its kind: "Error: ...".
    void showMessage(facilities, `Lỗi tải giọng nói: ${String(failure)}`, "Lỗi");
  } finally {
    stopListening?.();
    update({ isDownloadingVoice: false, voiceDownloadProgress: 0, statusMessage: "" });
  }
}
