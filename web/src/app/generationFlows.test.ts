import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { SynthesisOutcome, VoiceInfo } from "../lib/tts";
import { facilities } from "../shell/facilities";
import { FakeShell } from "../test/fakeShell";
import {
  downloadVoice,
  followSynthesisProgress,
  generate,
  generateSelected,
  schedule,
  type FlowContext,
} from "./generationFlows";
import type { PageState, Patch } from "./pageState";
import type { AudioListItem } from "./types";

const voices: VoiceInfo[] = [
  { id: "v1", name: "Giọng Phổ Thông 01", details: "", has_rvc: true, type: "default" },
  { id: "central", name: "Giọng Miền Trung 01", details: "", has_rvc: false, type: "regional" },
  { id: "plain", name: "Giọng Không Loại", details: "", has_rvc: false, type: null },
];

const row = (id: string, format: string): AudioListItem => ({
  id,
  name: id.split("/").at(-1)!,
  text: "",
  speaker: "v1",
  format,
  size: 0,
  duration: 0,
  createdAt: new Date(0),
  filePath: id,
  audioUrl: "",
});

const baseState = {
  voices,
  selectedSpeaker: "v1",
  rate: 1.2,
  pitch: -1,
  emotion: 60,
  emphasis: 0,
  pause: 30,
  outputFormat: "mp3",
  fileName: "",
  text: "  xin chào thế giới  ",
  files: [] as AudioListItem[],
  selectedFileIds: [] as string[],
  installedVoiceIds: ["v1"],
  settings: { autoPlay: true, saveHistory: true, outputDir: "/home/an/Sorelvian" },
} as unknown as PageState;

type Answer = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The commands the flows send; the fake shell hands each to the test's `answer`. */
const flowCommands = [
  "create_schedule_folder",
  "tts_synthesize",
  "check_local_dependencies",
  "download_dependency",
  "check_voice_model_installed",
];

let state: PageState;
let calls: { command: string; args?: Record<string, unknown> }[];
let answer: Answer;
let synthesize: ReturnType<typeof vi.fn>;
let message: ReturnType<typeof vi.fn>;
let progressHandler: ((event: { payload: Record<string, unknown> }) => void) | null;
let unlistened: number;
let played: string[];
let rescans: number;

function context(overrides: Partial<FlowContext["facilities"]> = {}): FlowContext {
  return {
    facilities: {
      commands: facilities.commands,
      listen: async () =>
        (async (_event: string, handler: typeof progressHandler) => {
          progressHandler = handler;
          return () => unlistened++;
        }) as never,
      message: async () => message as never,
      speechApi: async () => ({ synthesize }) as never,
      ...overrides,
    },
    update: (patch: Patch<PageState>) => {
      state = { ...state, ...(typeof patch === "function" ? patch(state) : patch) };
    },
    rescan: async () => void rescans++,
    play: (url) => void played.push(url),
  };
}

beforeEach(() => {
  state = { ...baseState };
  const shell = new FakeShell().install();
  for (const command of flowCommands)
    shell.answers.set(command, (args) => answer(command, args as Record<string, unknown>));
  calls = shell.calls as typeof calls;
  answer = async () => null;
  message = vi.fn(async () => undefined);
  progressHandler = null;
  unlistened = 0;
  played = [];
  rescans = 0;
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 7, 9, 5, 0));
});

afterEach(() => vi.useRealTimers());

describe("generate", () => {
  const outcome = (response: SynthesisOutcome["response"], audioUrl: string | null) =>
    vi.fn(async () => ({ response, audioUrl }));

  it.each([
    ["an empty name and folder are left out", "", "", undefined, undefined],
    ["a name of spaces is sent unchanged", "   ", "/srv/out", "   ", "/srv/out"],
  ])("%s; the text goes untrimmed", async (_, fileName, outputDir, sentName, sentDir) => {
    synthesize = outcome({ status: "ok" }, null);
    state = { ...state, fileName, settings: { ...state.settings, outputDir } };
    await generate(context(), state);
    expect(synthesize).toHaveBeenCalledWith({
      text: "  xin chào thế giới  ",
      speaker: "v1",
      outputDir: sentDir,
      clearCache: true,
      skipLlm: true,
      fileName: sentName,
      outputFormat: "mp3",
      rate: 1.2,
      pitch: -1,
      emotion: 60,
      emphasis: 0,
    });
  });

  it("puts the new file at the top, makes it active and plays it", async () => {
    const url = "http://127.0.0.1:4000/s/a.mp3?t=1";
    synthesize = outcome({ status: "ok", audio_path: "C:\\Out\\job\\a.mp3", elapsed_sec: 2.5 }, url);
    state = { ...state, files: [row("/old.wav", "wav")], text: "x".repeat(22) };
    await generate(context(), state);
    expect(state.files.map((file) => file.id)).toEqual([String(Date.now()), "/old.wav"]);
    expect(state.files[0]).toEqual({
      id: String(Date.now()),
      name: "a.mp3",
      text: "x".repeat(22),
      speaker: "Giọng Phổ Thông 01",
      format: "mp3",
      size: 0,
      // 22 code units at 15 a second, rounded.
      duration: 1,
      createdAt: new Date(2026, 2, 7, 9, 5, 0),
      filePath: "C:\\Out\\job\\a.mp3",
      audioUrl: url,
    });
    expect([state.activeFileName, state.activeFilePath]).toEqual(["a.mp3", "C:\\Out\\job\\a.mp3"]);
    expect(played).toEqual([url]);
    expect([state.isGenerating, state.progressPercent, rescans]).toEqual([false, 0, 1]);
  });

  it("replaces the row that a rescan made of the same file while it was being made", async () => {
    synthesize = outcome({ status: "ok", audio_path: "/o/job/a.wav", elapsed_sec: 1 }, "u");
    state = { ...state, files: [row("/o/job/a.wav", "wav"), row("/old.wav", "wav")] };
    await generate(context(), state);
    expect(state.files.map((file) => file.id)).toEqual([String(Date.now()), "/old.wav"]);
  });

  it("names an unknown voice by its id, and guesses no length without elapsed time", async () => {
    synthesize = outcome({ status: "ok", audio_path: "/o/b.wav", elapsed_sec: 0 }, "u");
    state = { ...state, selectedSpeaker: "gone" };
    await generate(context(), state);
    expect([state.files[0].speaker, state.files[0].duration]).toEqual(["gone", 0]);
  });

  it("adds nothing and says nothing for a reply without a file", async () => {
    synthesize = outcome({ status: "error" }, null);
    await generate(context(), state);
    expect([state.files, played, state.pageError, rescans]).toEqual([[], [], null, 0]);
    expect([state.isGenerating, state.progressPercent]).toEqual([false, 0]);
  });

  it("shows a failure in the page error and the status text", async () => {
    synthesize = vi.fn(async () => Promise.reject("Server chưa sẵn sàng"));
    await generate(context(), state);
    expect(state.pageError).toBe("Server chưa sẵn sàng");
    expect(state.statusMessage).toBe("Lỗi: Server chưa sẵn sàng");
    expect([state.isGenerating, state.progressPercent]).toEqual([false, 0]);
  });

  it("without the speech API lowers its flags again", async () => {
    await generate(context({ speechApi: async () => null }), state);
    expect([state.isGenerating, state.progressPercent, state.statusMessage]).toEqual([false, 0, undefined]);
  });
});

describe("synthesis progress", () => {
  it.each([
    [{ event: "progress", percent: 40, message: "Đang tổng hợp" }, { progressPercent: 40, statusMessage: "Đang tổng hợp" }],
    [{ event: "progress", percent: 40, message: "" }, { progressPercent: 40, statusMessage: "before" }],
    [{ event: "progress", message: "Chỉ chữ" }, { progressPercent: 5, statusMessage: "Chỉ chữ" }],
    [{ event: "done", percent: 100, message: "Hoàn thành" }, { progressPercent: 5, statusMessage: "before" }],
  ])("%o", (payload, expected) => {
    state = { ...state, progressPercent: 5, statusMessage: "before" };
    followSynthesisProgress(context().update, payload);
    expect({ progressPercent: state.progressPercent, statusMessage: state.statusMessage }).toEqual(expected);
  });
});

describe("schedule", () => {
  it("sends the text and every setting with today's local date, then rescans", async () => {
    state = { ...state, fileName: "bai doc" };
    await schedule(context(), state);
    expect(calls).toEqual([
      {
        command: "create_schedule_folder",
        args: {
          outputDir: "/home/an/Sorelvian",
          dateStr: "2026-03-07",
          text: "  xin chào thế giới  ",
          fileName: "bai doc",
          outputFormat: "mp3",
          speaker: "v1",
          rate: 1.2,
          pitch: -1,
          emotion: 60,
          emphasis: 0,
          pause: 30,
        },
      },
    ]);
    expect(rescans).toBe(1);
  });

  it("does nothing for a blank text", async () => {
    await schedule(context(), { ...state, text: " \n\t" });
    expect(calls).toEqual([]);
  });

  it("tells a failure in a message box and waits for it", async () => {
    answer = async () => Promise.reject("Thư mục chỉ đọc");
    await schedule(context(), state);
    expect(message).toHaveBeenCalledWith("Lỗi khi tạo thư mục lên lịch: Thư mục chỉ đọc", {
      title: "Lỗi",
      kind: "info",
    });
    expect(rescans).toBe(0);
  });
});

describe("batch run", () => {
  const jobs = ["/o/job 3", "/o/job 2", "/o/job 1"];

  beforeEach(() => {
    state = {
      ...state,
      files: [row(jobs[0], "PLANNING"), row("/o/x.wav", "wav"), row(jobs[1], "PLANNING"), row(jobs[2], "PLANNING")],
      selectedFileIds: [jobs[2], "/o/x.wav", jobs[0], jobs[1]],
    };
  });

  const synthesized = () => calls.map((call) => call.args?.outputDir);

  it("runs the selected jobs in list order with the job folder's own settings", async () => {
    const messages: string[] = [];
    answer = async () => void messages.push(state.statusMessage);
    await generateSelected(context(), state);
    expect(synthesized()).toEqual(jobs);
    expect(calls[0]).toEqual({
      command: "tts_synthesize",
      args: {
        text: "",
        speaker: null,
        outputDir: jobs[0],
        fileName: null,
        outputFormat: null,
        clearCache: false,
        skipLlm: false,
        rate: null,
        pitch: null,
        emotion: null,
        emphasis: null,
      },
    });
    // Each job's name set apart, so that direction controls in it cannot reorder the text.
    expect(messages).toEqual([
      "Đang chạy tạo audio [1/3]: \u2068job 3\u2069...",
      "Đang chạy tạo audio [2/3]: \u2068job 2\u2069...",
      "Đang chạy tạo audio [3/3]: \u2068job 1\u2069...",
    ]);
    expect([rescans, state.selectedFileIds]).toEqual([3, ["/o/x.wav"]]);
    expect([state.isGenerating, state.progressPercent, played]).toEqual([false, 0, []]);
  });

  it("stops at the first failure and keeps the whole selection", async () => {
    const selected = state.selectedFileIds;
    answer = async (_, args) => {
      if (args?.outputDir === jobs[1]) throw "Lỗi tổng hợp: hết bộ nhớ";
    };
    await generateSelected(context(), state);
    expect(synthesized()).toEqual(jobs.slice(0, 2));
    expect(rescans).toBe(1);
    expect(state.selectedFileIds).toEqual(selected);
    expect(state.pageError).toBe("Lỗi tổng hợp: hết bộ nhớ");
    expect(state.statusMessage).toBe("Lỗi khi tạo danh sách: Lỗi tổng hợp: hết bộ nhớ");
    expect([state.isGenerating, state.progressPercent]).toEqual([false, 0]);
  });

  it("does nothing when no selected row is a job", async () => {
    await generateSelected(context(), { ...state, selectedFileIds: ["/o/x.wav"] });
    expect([calls, state.isGenerating]).toEqual([[], undefined]);
  });
});

describe("voice download", () => {
  const dependencies = { download_url_voices: "http://127.0.0.1:9/voices/" };
  let percents: number[];
  let shownWhileDownloading: string;

  beforeEach(() => {
    percents = [];
    answer = async (command) => {
      if (command === "check_local_dependencies") return dependencies;
      if (command === "download_dependency") {
        for (const percent of [0, 50, 100, 0, 100]) {
          progressHandler?.({ payload: { percent } });
          percents.push(state.voiceDownloadProgress);
        }
        shownWhileDownloading = state.statusMessage;
        return null;
      }
      return true;
    };
  });

  it("downloads the archive, counts twice from 0, checks the voice and says so", async () => {
    await downloadVoice(context(), state, "central");
    expect(calls.slice(1)).toEqual([
      {
        command: "download_dependency",
        args: { url: "http://127.0.0.1:9/voices/central.zip", targetName: "central.zip" },
      },
      { command: "check_voice_model_installed", args: { voiceId: "central", voiceType: "regional" } },
    ]);
    expect(percents).toEqual([0, 50, 100, 0, 100]);
    expect(shownWhileDownloading).toBe("Đang tải giọng nói \u2068central\u2069...");
    expect(state.installedVoiceIds).toEqual(["v1", "central"]);
    expect(message).toHaveBeenCalledWith("Tải thành công giọng nói!", { title: "Thành công", kind: "info" });
    expect([state.isDownloadingVoice, state.voiceDownloadProgress, state.statusMessage, unlistened]).toEqual([
      false,
      0,
      "",
      1,
    ]);
  });

  it.each([
    [
      "a voice not found afterwards",
      (command: string) => (command === "check_voice_model_installed" ? false : undefined),
      "Lỗi tải giọng nói: Error: Không thể xác nhận cài đặt giọng nói.",
    ],
    [
      "a failed download",
      (command: string) => {
        if (command === "download_dependency") throw "Server trả mã lỗi: 404 Not Found";
      },
      "Lỗi tải giọng nói: Server trả mã lỗi: 404 Not Found",
    ],
  ])("%s ends in the error box with the voice still missing", async (_, fail, text) => {
    const normal = answer;
    answer = async (command, args) => fail(command) ?? normal(command, args);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await downloadVoice(context(), state, "plain");
    expect(message).toHaveBeenCalledWith(text, { title: "Lỗi", kind: "info" });
    expect(state.installedVoiceIds).toEqual(["v1"]);
    expect([state.isDownloadingVoice, state.voiceDownloadProgress, unlistened]).toEqual([false, 0, 1]);
  });

  it("checks a voice without a type as a default voice", async () => {
    await downloadVoice(context(), state, "plain");
    expect(calls.at(-1)?.args).toEqual({ voiceId: "plain", voiceType: "default" });
  });
});
