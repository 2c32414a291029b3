// What the page takes it gives back when its file or its view goes: a session of hours must not
// gather players, bars of files played long ago, listeners or timers.

import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { StepSlider, pitchSteps } from "../components/StepSlider";
import { TooltipProvider } from "../components/ui/IconButton";
import { fallbackHeights } from "../lib/waveform/bars";
import { deferred } from "../test/deferred";
import { complete } from "../test/dependencies";
import { FakeShell } from "../test/fakeShell";
import { App } from "./App";
import { usePatchState } from "./pageState";
import type { AudioListItem } from "./types";
import { useHealthPolling } from "./useHealthPolling";
import { useHwStats } from "./useHwStats";
import { useLibrary } from "./useLibrary";
import { usePlayer } from "./usePlayer";
import { useWaveform } from "./useWaveform";

// Each file's bars come when the test settles them.
const readings = vi.hoisted(() => new Map<string, { resolve: (bars: number[]) => void }>());
const waveformOf = vi.hoisted(() => vi.fn());
vi.mock("../lib/waveform", () => ({ waveformOf }));

let shell: FakeShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
  readings.clear();
  waveformOf.mockImplementation((url: string) => {
    const reading = deferred<number[]>();
    readings.set(url, reading);
    return reading.promise;
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

// ---- players ----

const row = (name: string): AudioListItem => ({
  id: `/srv/audio/${name}`,
  name,
  text: "",
  speaker: "",
  format: "wav",
  size: 1,
  duration: 3600,
  createdAt: new Date(0),
  filePath: `/srv/audio/${name}`,
  audioUrl: `http://127.0.0.1:4000/a/${name}?t=1`,
});

const [a, b] = [row("a.wav"), row("b.wav")];

/** Every audio element the page makes, as the test sees them. */
function watchPlayers() {
  const made: HTMLMediaElement[] = [];
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    if (!made.includes(this)) made.push(this);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  return made;
}

/** A dropped player is paused, holds no file and reports nothing more. */
const released = (player: HTMLMediaElement) => ({
  paused: vi.mocked(HTMLMediaElement.prototype.pause).mock.contexts.includes(player),
  src: player.getAttribute("src"),
  handlers: [player.onended, player.ontimeupdate, player.onloadedmetadata].filter(Boolean).length,
});
const gone = { paused: true, src: null, handlers: 0 };

function renderPlayer() {
  return renderHook(() => {
    const [state, update] = usePatchState<Parameters<typeof usePlayer>[0]>({
      files: [a, b],
      activeFileName: "",
      activeFilePath: "",
      player: null,
      isPlaying: false,
      currentTime: 0,
      duration: 0,
      selectedFileIds: [],
    });
    return { state, ...usePlayer(state, update) };
  });
}

describe("the player", () => {
  beforeEach(() => {
    shell.answers.set("delete_audio_file", () => null);
  });

  type Player = ReturnType<typeof renderPlayer>["result"];
  it.each<[string, (player: Player) => void, boolean]>([
    ["another row is played", (player) => player.current.onPlayFile(b), true],
    ["a generated file is played", (player) => player.current.play("http://127.0.0.1:4000/a/new.wav"), true],
    ["its row is deleted", (player) => player.current.onDelete(a), true],
    ["another row is deleted", (player) => player.current.onDelete(b), false],
    ["its row is paused", (player) => player.current.onPlayFile(a), false],
  ])("of a row lets go of its file when %s", (_, then, dropped) => {
    const made = watchPlayers();
    const { result } = renderPlayer();
    act(() => result.current.onPlayFile(a));
    const [first] = made;
    act(() => then(result));
    if (dropped) {
      expect(released(first)).toEqual(gone);
      expect(result.current.state.player).not.toBe(first);
    } else {
      expect(first.getAttribute("src")).toBe(a.audioUrl);
      expect(result.current.state.player).toBe(first);
    }
  });

  it("holds one element however many files are played", () => {
    const made = watchPlayers();
    const { result } = renderPlayer();
    for (const file of [a, b, a, b, a]) act(() => result.current.onPlayFile(file));
    expect(made).toHaveLength(5);
    expect(made.slice(0, -1).map(released)).toEqual(Array(4).fill(gone));
    expect(result.current.state.player).toBe(made[4]);
  });
});

// ---- the waveform's bars ----

describe("the waveform", () => {
  const urlOf = (file: AudioListItem, scan = 1) => `${file.audioUrl.split("?")[0]}?t=${scan}`;
  const bars = (height: number) => Array(140).fill(height);

  /** The reading of the URL, once the readers have loaded (a module import) and been asked. */
  const reading = (url: string) =>
    vi.waitFor(() => {
      const asked = readings.get(url);
      if (!asked) throw new Error(`${url} not read yet`);
      return asked;
    }, 10_000);

  it("keeps the bars of the playing file alone: a file played again is read again", async () => {
    const { result, rerender } = renderHook(({ url }) => useWaveform(url), {
      initialProps: { url: urlOf(a) },
    });
    await act(async () => (await reading(urlOf(a))).resolve(bars(20)));
    expect(result.current).toEqual(bars(20));
    rerender({ url: urlOf(b) });
    await act(async () => (await reading(urlOf(b))).resolve(bars(30)));
    rerender({ url: urlOf(a, 2) });
    expect(result.current).toBe(fallbackHeights);
    await reading(urlOf(a, 2));
  });

  it("drops the bars of a file left before they came", async () => {
    const { result, rerender } = renderHook(({ url }) => useWaveform(url), {
      initialProps: { url: urlOf(a) },
    });
    const late = await reading(urlOf(a));
    rerender({ url: urlOf(b) });
    const current = await reading(urlOf(b));
    await act(async () => late.resolve(bars(20)));
    expect(result.current).toBe(fallbackHeights);
    await act(async () => current.resolve(bars(30)));
    expect(result.current).toEqual(bars(30));
  });
});

// ---- listeners and timers of a view that goes ----

/**
 * The listeners on the window and the document added from now on and not removed since, the
 * timers waiting on the fake clock (besides those waiting before), and the bridge's listeners.
 */
function watchHandles() {
  const live: [EventTarget, string, unknown, boolean][] = [];
  const capture = (options?: boolean | EventListenerOptions) =>
    typeof options === "boolean" ? options : !!options?.capture;
  for (const target of [window, document] as EventTarget[]) {
    const add = target.addEventListener.bind(target);
    const remove = target.removeEventListener.bind(target);
    vi.spyOn(target, "addEventListener").mockImplementation((type, listener, options) => {
      live.push([target, type, listener, capture(options)]);
      add(type, listener, options);
    });
    vi.spyOn(target, "removeEventListener").mockImplementation((type, listener, options) => {
      const at = live.findIndex(
        (entry) => entry[0] === target && entry[1] === type && entry[2] === listener && entry[3] === capture(options),
      );
      if (at >= 0) live.splice(at, 1);
      remove(type, listener, options);
    });
  }
  const timersBefore = vi.getTimerCount();
  return () => ({
    listeners: live.map(([target, type]) => `${target === window ? "window" : "document"} ${type}`),
    timers: vi.getTimerCount() - timersBefore,
    bridgeListeners: [...shell.listeners.values()].reduce((sum, set) => sum + set.size, 0),
  });
}

const nothingLeft = { listeners: [], timers: 0, bridgeListeners: 0 };
const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const progress = (percent: number) => ({ event: "progress", percent, message: "Đang tạo đoạn" });

const documents = "/home/an/Documents/Sorelvian";

function answerTheMainScreen() {
  shell.answers.set("load_settings", () => ({ autoPlay: true, saveHistory: true, outputDir: "/srv/audio" }));
  shell.answers.set("get_sorelvian_documents_dir", () => documents);
  shell.answers.set("check_local_dependencies", () => complete);
  shell.answers.set("check_voice_model_installed", () => true);
  shell.answers.set("start_tts_server", () => null);
  shell.answers.set("get_hw_stats", () => ({
    gpu_name: null,
    vram_used_mb: 0,
    vram_total_mb: 0,
    gpu_util_percent: 3,
    cpu_percent: 5,
  }));
}

describe("a view that goes", () => {
  beforeEach(() => {
    shell.answers.set("scan_audio_files", () => []);
  });

  it.each<[string, () => Promise<{ unmount: () => void }>]>([
    [
      "a slider in the middle of a drag",
      async () => {
        const view = render(<StepSlider label="Cao độ" steps={pitchSteps} value={0} onChange={() => {}} />);
        fireEvent.pointerDown(screen.getByRole("slider"), { clientX: 10, pointerId: 1 });
        return view;
      },
    ],
    [
      "the health polling between two polls",
      async () => {
        const view = renderHook(() => useHealthPolling("connecting", () => {}));
        await elapse(4_000);
        return view;
      },
    ],
    [
      "the load figures between two polls",
      async () => {
        answerTheMainScreen();
        const view = renderHook(() => useHwStats());
        await elapse(3_000);
        return view;
      },
    ],
    [
      "the library with a percent's rescan kept for later",
      async () => {
        const view = renderHook(() => useLibrary("/srv/audio", () => {}));
        await elapse(0);
        act(() => {
          shell.emit("tts-progress", progress(10));
          shell.emit("tts-progress", progress(20));
        });
        return view;
      },
    ],
    [
      "the main screen after its start, a scan and a generation's events",
      async () => {
        answerTheMainScreen();
        const view = render(
          <TooltipProvider>
            <App />
          </TooltipProvider>,
        );
        await waitFor(() => expect(shell.calls.some((call) => call.command === "scan_audio_files")).toBe(true));
        await elapse(5_000);
        act(() => {
          shell.emit("tts-progress", progress(10));
          shell.emit("tts-progress", progress(20));
        });
        return view;
      },
    ],
  ])("leaves no listener and no timer: %s", async (_, show) => {
    const left = watchHandles();
    const view = await show();
    view.unmount();
    const callsBefore = shell.calls.length;
    // A timer of its own that has yet to fire would fire in this minute; one that keeps coming
    // back stays.
    await elapse(60_000);
    expect(left()).toEqual(nothingLeft);
    expect(shell.calls.slice(callsBefore)).toEqual([]);
  });
});
