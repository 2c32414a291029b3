// The first-run set-up: the three parts the speech server needs, fetched in a fixed order, and
// the rules by which the wizard picks its step, marks its indicator and follows the download
// command's progress events.

export type StepNumber = 1 | 2 | 3;

/** What the program reported about the three parts, as the wizard received it. */
export interface SetupInputs {
  pythonReady: boolean;
  modelReady: boolean;
  textNorReady: boolean;
  downloadUrlPython: string;
  downloadUrlModel: string;
  downloadUrlTextNor: string;
}

export interface SetupStep {
  number: StepNumber;
  /** Under its mark in the indicator. */
  label: string;
  /** Shown while its download runs. */
  title: string;
  /** The file name the download command stores and unpacks. */
  archiveName: string;
  readyInput: "pythonReady" | "modelReady" | "textNorReady";
  urlInput: "downloadUrlPython" | "downloadUrlModel" | "downloadUrlTextNor";
  /** Its line in the list of parts, followed by its state. */
  partLine: string;
  missingText: string;
}

export const setupSteps: readonly SetupStep[] = [
  {
    number: 1,
    label: "Môi trường",
    title: "Tải và cài đặt Môi trường Python Runtime (~300MB)...",
    archiveName: "python.zip",
    readyInput: "pythonReady",
    urlInput: "downloadUrlPython",
    partLine: "Bước 1: Môi trường chạy AI (Python Runtime) - ",
    missingText: "Chưa cài đặt (~300MB)",
  },
  {
    number: 2,
    label: "Giọng nói AI",
    title: "Tải và giải nén Mô hình AI Sorelvian (~150MB - 2.5GB)...",
    archiveName: "Sorelvian_Voice_Model.zip",
    readyInput: "modelReady",
    urlInput: "downloadUrlModel",
    partLine: "Bước 2: Giọng đọc AI Tiếng Việt mặc định - ",
    missingText: "Chưa cài đặt (~150MB)",
  },
  {
    number: 3,
    label: "Chuẩn hóa LLM",
    title: "Tải và giải nén Mô hình chuẩn hóa văn bản LLM (~350MB - 4.5GB)...",
    archiveName: "text_nor_model.zip",
    readyInput: "textNorReady",
    urlInput: "downloadUrlTextNor",
    partLine: "Bước 3: Mô hình chuẩn hóa văn bản LLM - ",
    missingText: "Chưa cài đặt (~350MB)",
  },
];

/** The steps a run fetches, in their order. */
export function missingSteps(inputs: SetupInputs): SetupStep[] {
  return setupSteps.filter((step) => !inputs[step.readyInput]);
}

/** The first missing part's step; with nothing missing the step stays where it was. */
export function firstMissingStep(inputs: SetupInputs, current: StepNumber): StepNumber {
  return missingSteps(inputs)[0]?.number ?? current;
}

export type SetupPhase = "idle" | "running" | "completed" | "error";

export type StepState = "completed" | "active" | "error" | "pending";

/**
 * A mark of the indicator. A step fetched earlier in a run that then failed is pending again:
 * "Thử lại" fetches it once more.
 */
export function stepState(
  step: StepNumber,
  presentFromStart: boolean,
  phase: SetupPhase,
  currentStep: StepNumber,
): StepState {
  if (presentFromStart || (phase === "running" && step < currentStep)) return "completed";
  if (step === currentStep && phase === "running") return "active";
  if (step === currentStep && phase === "error") return "error";
  return "pending";
}

/** A "download-progress" payload: the command's own, or the unpacker's, which has no message. */
export interface DownloadProgressPayload {
  phase: string;
  percent: number;
  message?: string | null;
  current_file?: string | null;
}

/** What the progress events change of the wizard's state. */
export interface ProgressView {
  phase: SetupPhase;
  percent: number;
  logText: string;
  errorText: string;
}

export function applyProgress<T extends ProgressView>(view: T, payload: DownloadProgressPayload): T {
  const message = payload.message ?? "";
  const logText = payload.current_file != null ? `${message}\nGiải nén: ${payload.current_file}` : message;
  const next = { ...view, percent: payload.percent, logText };
  if (payload.phase !== "error") return next;
  return { ...next, phase: "error", errorText: payload.message || "Lỗi không xác định" };
}
