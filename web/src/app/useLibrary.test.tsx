import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { deferred } from "../test/deferred";
import { dueWorkDone } from "../test/fakeClock";
import { FakeShell } from "../test/fakeShell";
import { facilities } from "../shell/facilities";
import { generate } from "./generationFlows";
import { usePatchState, type PageState } from "./pageState";
import type { AudioEntry, AudioListItem } from "./types";
import { useLibrary } from "./useLibrary";

const row = (filePath: string, format: string): AudioEntry => ({
  id: filePath,
  name: filePath.split("/").at(-1)!,
  text: "xin chào",
  speaker: "Pellarine",
  format,
  size: 0,
  duration: 0,
  createdAt: 1_700_000_000_000,
  filePath,
  status: "planning",
  process: null,
  statusLog: null,
});

let shell: FakeShell;
let scanned: Record<string, AudioEntry[]>;

beforeEach(() => {
  shell = new FakeShell().install();
  scanned = {
    "/home/an/Sorelvian": [
      row("/home/an/Sorelvian/job 1/a.wav", "wav"),
      row("/home/an/Sorelvian/job 2", "PLANNING"),
    ],
    "/mnt/usb/Audio": [row("/mnt/usb/Audio/job/b.mp3", "mp3")],
  };
  shell.answers.set("scan_audio_files", (args) => scanned[(args as { outputDir: string }).outputDir]);
});

let state: { files: AudioListItem[]; selectedFileIds: string[] };
let select: (ids: string[]) => void;
let generateNow: (synthesized: AudioEntry) => Promise<void>;

function renderLibrary(outputDir: string) {
  return renderHook(
    ({ outputDir }) => {
      const [current, update] = usePatchState({
        files: [] as AudioListItem[],
        selectedFileIds: [] as string[],
      });
      const rescan = useLibrary(outputDir, update);
      state = current;
      generateNow = (synthesized) => {
        const response = { status: "ok", audio_path: synthesized.filePath, elapsed_sec: 1 };
        const speechApi = { synthesize: async () => ({ response, audioUrl: "u" }) };
        const context = {
          facilities: { ...facilities, speechApi: async () => speechApi as never },
          update: update as never,
          rescan,
          play: () => {},
        };
        const pressed = {
          ...current,
          text: "xin chào",
          voices: [],
          outputFormat: "flac",
          settings: { outputDir },
        };
        return generate(context, pressed as never as PageState);
      };
      select = (selectedFileIds) => update({ selectedFileIds });
      return current.files;
    },
    { initialProps: { outputDir } },
  );
}

const scans = () => shell.calls.filter((call) => call.command === "scan_audio_files");

describe("library rescan", () => {
  it("scans nothing without an output folder", async () => {
    vi.useFakeTimers();
    const { result } = renderLibrary("");
    await waitFor(() => expect(shell.listenerCount("tts-progress")).toBe(1));
    shell.emit("tts-progress", { event: "progress" });
    await dueWorkDone();
    expect(scans()).toHaveLength(0);
    expect(result.current).toEqual([]);
  });

  it("gives each playable row a fresh URL of its file and none to a job folder without audio", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_800_000_000_000);
    const { result } = renderLibrary("/home/an/Sorelvian");
    await waitFor(() => expect(result.current).toHaveLength(2));
    expect(result.current.map((item) => item.audioUrl)).toEqual([
      "http://127.0.0.1:4000/secret/%2Fhome%2Fan%2FSorelvian%2Fjob%201%2Fa.wav?t=1800000000000",
      "",
    ]);
  });

  it("rescans at once on the events that change the rows, following the output folder with one listener", async () => {
    const { result, rerender } = renderLibrary("/home/an/Sorelvian");
    await waitFor(() => expect(result.current).toHaveLength(2));

    rerender({ outputDir: "/mnt/usb/Audio" });
    await waitFor(() => expect(result.current).toHaveLength(1));
    await waitFor(() => expect(shell.listenerCount("tts-progress")).toBe(1));
    scanned["/mnt/usb/Audio"].push(row("/mnt/usb/Audio/job/c.mp3", "mp3"));
    shell.emit("tts-progress", { event: "error", message: "hết bộ nhớ" });
    await waitFor(() => expect(result.current).toHaveLength(2));
    expect(scans().map((call) => call.args)).toEqual([
      { outputDir: "/home/an/Sorelvian" },
      { outputDir: "/mnt/usb/Audio" },
      { outputDir: "/mnt/usb/Audio" },
    ]);
  });

  it("rescans on a run of percents at most every 250 ms, the last percent shown", async () => {
    vi.useFakeTimers();
    const folder = "/home/an/Sorelvian";
    const job = row(`${folder}/job 2`, "PLANNING");
    const withPercent = (process: number) => {
      scanned[folder] = [{ ...job, status: "generating", process }];
    };
    const { result } = renderLibrary(folder);
    await waitFor(() => expect(shell.listenerCount("tts-progress")).toBe(1));
    await dueWorkDone();
    const before = scans().length;

    // A percent every 10 ms for a second: the first rescans at once, the rest at most every
    // 250 ms, and the one after the last percent shows where the job stands.
    for (let percent = 1; percent <= 100; percent++) {
      withPercent(percent);
      shell.emit("tts-progress", { event: "progress", percent, message: "Đang tạo" });
      await act(() => vi.advanceTimersByTimeAsync(10));
    }
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(scans().length - before).toBeGreaterThanOrEqual(4);
    expect(scans().length - before).toBeLessThanOrEqual(6);
    expect(result.current.map((item) => item.process)).toEqual([100]);

    // The end of the job does not wait for the period.
    const counted = scans().length;
    scanned[folder] = [row(`${folder}/job 2/b.wav`, "wav")];
    shell.emit("tts-progress", { event: "done", merged_path: `${folder}/job 2/b.wav` });
    await dueWorkDone();
    expect(scans()).toHaveLength(counted + 1);
    expect(result.current.map((item) => item.format)).toEqual(["wav"]);
  });

  it.each(["segment", "paragraph", "done", "error", "some_later_kind"])(
    "rescans at once on a %s event, also right after a percent",
    async (event) => {
      vi.useFakeTimers();
      renderLibrary("/home/an/Sorelvian");
      await waitFor(() => expect(shell.listenerCount("tts-progress")).toBe(1));
      await dueWorkDone();
      shell.emit("tts-progress", { event: "progress", percent: 5 });
      await dueWorkDone();
      const counted = scans().length;
      shell.emit("tts-progress", { event, path: "/home/an/Sorelvian/job 2/seg/1.wav" });
      await dueWorkDone();
      expect(scans()).toHaveLength(counted + 1);
    },
  );

  it("keeps the rows it has when a scan fails", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderLibrary("/home/an/Sorelvian");
    await waitFor(() => expect(result.current).toHaveLength(2));
    shell.answers.set("scan_audio_files", () => {
      throw "Không đọc được thư mục: Permission denied";
    });
    shell.emit("tts-progress", { event: "progress" });
    await waitFor(() =>
      expect(logged).toHaveBeenCalledWith(
        "Lỗi khi quét thư mục audio:",
        "Không đọc được thư mục: Permission denied",
      ),
    );
    expect(result.current).toHaveLength(2);
  });

  it("keeps the rows that did not change and drops the selection of rows that are gone", async () => {
    const { result } = renderLibrary("/home/an/Sorelvian");
    await waitFor(() => expect(result.current).toHaveLength(2));
    const [audio, job] = result.current;
    act(() => select([audio.id, job.id]));

    // The job ran: its folder's row gives way to its audio; the other file is as it was.
    const folder = scanned["/home/an/Sorelvian"];
    folder[1] = row("/home/an/Sorelvian/job 2/c.wav", "wav");
    shell.emit("tts-progress", { event: "complete" });
    await waitFor(() => expect(result.current[1]?.name).toBe("c.wav"));
    expect(result.current[0]).toBe(audio);
    expect(state.selectedFileIds).toEqual([audio.id]);

    // A scan that finds nothing new keeps the very list.
    const shown = result.current;
    shell.emit("tts-progress", { event: "progress" });
    await waitFor(() => expect(scans()).toHaveLength(3));
    await act(async () => {});
    expect(result.current).toBe(shown);
  });

  it("lists a generated file that a scan begun before it was made would take away", async () => {
    const folder = "/home/an/Sorelvian";
    const { result } = renderLibrary(folder);
    await waitFor(() => expect(result.current).toHaveLength(2));

    // The synthesis's last event starts a scan that finds the job still without its file, and
    // answers only after the call has returned.
    const late = deferred<AudioEntry[]>();
    shell.answers.set("scan_audio_files", () => late.promise);
    shell.emit("tts-progress", { event: "done" });
    await waitFor(() => expect(scans()).toHaveLength(2));
    const made = row(`${folder}/job 2/Audio_01.flac`, "flac");
    shell.answers.set("scan_audio_files", () => [made, scanned[folder][0]]);
    await act(() => generateNow(made));
    await act(async () => late.resolve(scanned[folder]));

    const listed = () => result.current.map((item) => item.filePath);
    await waitFor(() => expect(listed()).toEqual([made.filePath, `${folder}/job 1/a.wav`]));
  });
});

