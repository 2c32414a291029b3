import { describe, expect, it } from "vitest";

import {
  applyProgress,
  firstMissingStep,
  missingSteps,
  stepState,
  type DownloadProgressPayload,
  type ProgressView,
  type SetupInputs,
  type SetupPhase,
  type StepNumber,
  type StepState,
} from "./setupSteps";

function inputs(pythonReady: boolean, modelReady: boolean, textNorReady: boolean): SetupInputs {
  return {
    pythonReady,
    modelReady,
    textNorReady,
    downloadUrlPython: "http://127.0.0.1:8000/python.zip",
    downloadUrlModel: "http://127.0.0.1:8000/Sorelvian_Voice_Model.zip",
    downloadUrlTextNor: "http://127.0.0.1:8000/text_nor_model.zip",
  };
}

describe("the steps a run fetches", () => {
  const python = "python.zip";
  const voiceModel = "Sorelvian_Voice_Model.zip";
  const textNor = "text_nor_model.zip";
  it.each<[string, SetupInputs, StepNumber, StepNumber, string[]]>([
    ["all missing", inputs(false, false, false), 1, 1, [python, voiceModel, textNor]],
    ["the runtime present", inputs(true, false, false), 1, 2, [voiceModel, textNor]],
    ["only the text-normalisation model missing", inputs(true, true, false), 1, 3, [textNor]],
    ["only the voice model missing", inputs(true, false, true), 1, 2, [voiceModel]],
    ["the runtime and the text model missing", inputs(false, true, false), 3, 1, [python, textNor]],
    ["nothing missing keeps the step", inputs(true, true, true), 3, 3, []],
  ])("%s", (_, given, before, step, archives) => {
    expect(firstMissingStep(given, before)).toBe(step);
    expect(missingSteps(given).map((s) => s.archiveName)).toEqual(archives);
  });
});

describe("a mark of the step indicator", () => {
  it.each<[string, StepNumber, boolean, SetupPhase, StepNumber, StepState]>([
    ["present from the start, before the run", 1, true, "idle", 3, "completed"],
    ["present from the start, after a failure", 2, true, "error", 3, "completed"],
    ["missing, the current step before the run", 1, false, "idle", 1, "pending"],
    ["passed by the running run", 1, false, "running", 2, "completed"],
    ["the step being fetched", 2, false, "running", 2, "active"],
    ["still to come", 3, false, "running", 2, "pending"],
    ["the step that failed", 2, false, "error", 2, "error"],
    ["fetched before the failure", 1, false, "error", 2, "pending"],
    ["after the failed step", 3, false, "error", 2, "pending"],
  ])("%s", (_, step, present, phase, current, state) => {
    expect(stepState(step, present, phase, current)).toBe(state);
  });
});

describe("a download-progress event", () => {
  const running: ProgressView = {
    phase: "running",
    percent: 0,
    logText: "Đang kết nối...",
    errorText: "",
  };
  const unzipFailure = "Giải nén thất bại: Không thể đọc file zip: Not a zip archive";

  it.each<[string, DownloadProgressPayload, ProgressView]>([
    [
      "a download with a stated length",
      { phase: "downloading", percent: 37, message: "Đang tải: 1.0 MB / 2.7 MB", current_file: null },
      { ...running, percent: 37, logText: "Đang tải: 1.0 MB / 2.7 MB" },
    ],
    [
      "a download without a stated length",
      { phase: "downloading", percent: 0, message: "Đang tải: 0.5 MB", current_file: null },
      { ...running, percent: 0, logText: "Đang tải: 0.5 MB" },
    ],
    [
      "an unpacked entry: an empty first line, then its name",
      { current_file: "python/Lib/os.py", percent: 44, phase: "extracting" },
      { ...running, percent: 44, logText: "\nGiải nén: python/Lib/os.py" },
    ],
    [
      "an entry with a message",
      { phase: "extracting", percent: 84, message: "Đang giải nén...", current_file: "python/" },
      { ...running, percent: 84, logText: "Đang giải nén...\nGiải nén: python/" },
    ],
    [
      "an error with its message",
      { phase: "error", percent: 0, message: unzipFailure, current_file: null },
      { phase: "error", percent: 0, logText: unzipFailure, errorText: unzipFailure },
    ],
    [
      "an error without a message",
      { phase: "error", percent: 0 },
      { phase: "error", percent: 0, logText: "", errorText: "Lỗi không xác định" },
    ],
  ])("%s", (_, payload, view) => {
    expect(applyProgress(running, payload)).toEqual(view);
  });
});
