import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { audioListProps } from "../app/componentProps";
import { usePatchState, type PageState } from "../app/pageState";
import type { AudioListItem } from "../app/types";
import { usePlayer } from "../app/usePlayer";
import { fallbackHeights } from "../lib/waveform";
import { serve, wavFile } from "../test/audioFiles";
import { dueWorkDone, userOnFakeClock } from "../test/fakeClock";
import { FakeShell } from "../test/fakeShell";
import { AudioFileList } from "./AudioFileList";
import { PlayerBar } from "./PlayerBar";
import { TooltipProvider } from "./ui/IconButton";

const row = (filePath: string, format: string, audioUrl = `http://a/${filePath}`): AudioListItem => ({
  id: filePath,
  name: filePath.split("/").at(-1)!,
  text: "xin chào",
  speaker: "Giọng Phổ Thông 01",
  format,
  size: 10,
  duration: 75,
  createdAt: new Date(2026, 0, 5, 7, 3),
  filePath,
  audioUrl: format === "PLANNING" ? "" : audioUrl,
});

const rows = [row("/o/job 2", "PLANNING"), row("/o/job 1/a.wav", "wav"), row("/o/b/b.mp3", "mp3")];

let shell: FakeShell;
let user: UserEvent;
let players: HTMLAudioElement[];
let shown: PageState;

function Library({ initial }: { initial: Partial<PageState> }) {
  const [state, update] = usePatchState({
    files: rows,
    selectedFileIds: [],
    activeFileName: "",
    activeFilePath: "",
    player: null,
    isPlaying: false,
    currentTime: 0,
    duration: 0,
    ...initial,
  } as PageState);
  shown = state;
  const { play: _play, ...handlers } = usePlayer(state, update);
  return <AudioFileList {...audioListProps(state, handlers)} />;
}

function renderLibrary(initial: Partial<PageState> = {}) {
  return render(
    <TooltipProvider>
      <Library initial={initial} />
    </TooltipProvider>,
  );
}

/** The player bar's chip that names the active file. */
const playerChip = () => screen.getByText(/^(Phát|Dừng):/);

const rowOf = (name: string) =>
  screen.getAllByTestId("audio-row").find((tr) => within(tr).queryByText(name))!;

beforeEach(() => {
  user = userOnFakeClock();
  shell = new FakeShell().install();
  shell.answers.set("show_in_folder", () => null);
  shell.answers.set("delete_audio_file", () => null);
  players = [];
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLAudioElement) {
    if (!players.includes(this)) players.push(this);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  // The waveform's fetch: no file behind the test's URLs.
  vi.stubGlobal("fetch", async () => new Response("", { status: 404 }));
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the table", () => {
  it("shows every column the way it reads, and nothing to play yet", () => {
    renderLibrary();
    const cells = within(rowOf("a.wav")).getAllByRole("cell").map((cell) => cell.textContent);
    expect(cells.slice(1, 7)).toEqual(["a.wav", "xin chào", "Giọng Phổ Thông 01", "00:01:15", "WAV", "07:03 05/01/2026"]);
    expect(within(rowOf("job 2")).getAllByRole("cell")[4].textContent).toBe("--");
    expect(screen.getByText("Chọn một file bên dưới để phát")).toBeInTheDocument();
  });

  it("writes out the direction controls in names and sets each name apart", async () => {
    const spoofed = { ...row("/o/x/\u202Egnp.wav.wav", "wav"), speaker: "\u2067Giọng\u2069 01" };
    renderLibrary({ files: [spoofed] });
    const cells = within(screen.getByTestId("audio-row")).getAllByRole("cell");
    expect(cells[1].querySelector("bdi")?.textContent).toBe("[U+202E]gnp.wav.wav");
    expect(cells[3].querySelector("bdi")?.textContent).toBe("[U+2067]Giọng[U+2069] 01");
    await user.click(cells[1]);
    const chip = playerChip();
    expect(chip.querySelector("bdi")?.textContent).toBe("[U+202E]gnp.wav.wav");
    expect(chip.title).toBe("\u2068[U+202E]gnp.wav.wav\u2069");
    // Nothing left in the page's text can turn what follows it around.
    expect(document.body.textContent).not.toMatch(/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/);
  });

  it("says so when there are no files", () => {
    renderLibrary({ files: [] });
    expect(screen.getByText("Chưa có file âm thanh nào được tạo")).toBeInTheDocument();
  });

  it("ticks rows one by one and all at once, jobs included", async () => {
    renderLibrary();
    await user.click(within(rowOf("b.mp3")).getByRole("checkbox"));
    await user.click(within(rowOf("job 2")).getByRole("checkbox"));
    expect(shown.selectedFileIds).toEqual(["/o/b/b.mp3", "/o/job 2"]);
    expect(players).toEqual([]);
    const all = screen.getByRole("checkbox", { name: "Chọn tất cả" });
    await user.click(all);
    expect(shown.selectedFileIds).toEqual(rows.map((r) => r.id));
    expect(all).toBeChecked();
    await user.click(all);
    expect(shown.selectedFileIds).toEqual([]);
  });

  it("opens an audio file's folder; a job has no folder button", async () => {
    renderLibrary();
    await user.click(within(rowOf("a.wav")).getByRole("button", { name: "Mở thư mục chứa file" }));
    expect(shell.calls).toEqual([{ command: "show_in_folder", args: { path: "/o/job 1/a.wav" } }]);
    expect(within(rowOf("job 2")).queryByRole("button", { name: "Mở thư mục chứa file" })).toBeNull();
    expect(players).toEqual([]);
  });
});

describe("the rows' tooltips", () => {
  it("show one at a time: a row's text where the pointer rests, a control's name the keyboard reaches", async () => {
    renderLibrary();
    expect(screen.queryByRole("tooltip")).toBeNull();
    const text = within(rowOf("a.wav")).getByText("xin chào");
    await user.hover(text);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(screen.getByRole("tooltip")).toHaveTextContent("xin chào");
    await user.unhover(text);
    expect(screen.queryByRole("tooltip")).toBeNull();

    rowOf("b.mp3").focus();
    await user.tab(); // the row's check box, which has no tooltip
    expect(screen.queryByRole("tooltip")).toBeNull();
    await user.tab();
    await dueWorkDone();
    expect(document.activeElement).toHaveAccessibleName("Mở thư mục chứa file");
    expect(screen.getAllByRole("tooltip")).toHaveLength(1);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Mở thư mục chứa file");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});

describe("playing", () => {
  it("plays a clicked row at volume 1, and a second click pauses and a third resumes", async () => {
    renderLibrary();
    await user.click(within(rowOf("a.wav")).getByText("xin chào"));
    expect(players.map((p) => [p.src, p.volume])).toEqual([["http://a//o/job%201/a.wav", 1]]);
    expect(playerChip().textContent).toBe("Phát: a.wav");
    expect(screen.getByRole("button", { name: "Tạm dừng" })).toBeInTheDocument();

    await user.click(within(rowOf("a.wav")).getByText("xin chào"));
    expect(shown.isPlaying).toBe(false);
    expect(playerChip().textContent).toBe("Dừng: a.wav");
    await user.click(within(rowOf("a.wav")).getByText("xin chào"));
    expect([shown.isPlaying, players.length]).toEqual([true, 1]);
  });

  it("follows the player's time, length and end", async () => {
    renderLibrary();
    await user.click(within(rowOf("b.mp3")).getByText("b.mp3"));
    const [player] = players;
    Object.defineProperty(player, "duration", { value: 125 });
    fireEvent(player, new Event("loadedmetadata"));
    player.currentTime = 61;
    fireEvent(player, new Event("timeupdate"));
    expect(screen.getByText("01:01")).toBeInTheDocument();
    expect(screen.getByText("02:05")).toBeInTheDocument();
    fireEvent(player, new Event("ended"));
    expect([shown.isPlaying, shown.currentTime, shown.activeFilePath]).toEqual([false, 0, "/o/b/b.mp3"]);
  });

  it("plays nothing for a job row or a row without a URL", async () => {
    renderLibrary({ files: [...rows, row("/elsewhere/c.wav", "wav", "")] });
    await user.click(within(rowOf("job 2")).getByText("job 2"));
    await user.click(within(rowOf("c.wav")).getByText("c.wav"));
    expect([players, shown.activeFilePath]).toEqual([[], ""]);
  });

  it("a file the asset server refuses shows the fallback bars and does not play", async () => {
    vi.mocked(HTMLMediaElement.prototype.play).mockRejectedValue(new Error("NotSupportedError"));
    renderLibrary();
    await user.click(within(rowOf("a.wav")).getByText("a.wav"));
    await waitFor(() => expect(shown.isPlaying).toBe(false));
    expect(console.error).toHaveBeenCalledWith("Lỗi khi phát âm thanh:", expect.any(Error));
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith("Lỗi giải mã âm thanh:", expect.any(Error)),
    );
    const heights = Array.from(screen.getByTestId("waveform").children).map((bar) =>
      parseInt((bar as HTMLElement).style.height, 10),
    );
    expect(heights).toEqual(fallbackHeights);
  });

  it("stops when the playing row is deleted, without asking or rescanning", async () => {
    renderLibrary({ selectedFileIds: ["/o/job 1/a.wav", "/o/b/b.mp3"] });
    await user.click(within(rowOf("a.wav")).getByText("a.wav"));
    await user.click(within(rowOf("a.wav")).getByRole("button", { name: "Xóa file" }));
    expect(HTMLMediaElement.prototype.pause).toHaveBeenCalled();
    expect(shown.files.map((r) => r.id)).toEqual(["/o/job 2", "/o/b/b.mp3"]);
    expect([shown.isPlaying, shown.activeFilePath, shown.activeFileName, shown.player]).toEqual([false, "", "", null]);
    expect(shown.selectedFileIds).toEqual(["/o/job 1/a.wav", "/o/b/b.mp3"]);
    expect(screen.getByText("Chọn một file bên dưới để phát")).toBeInTheDocument();
    await waitFor(() =>
      expect(shell.calls).toEqual([{ command: "delete_audio_file", args: { filePath: "/o/job 1/a.wav" } }]),
    );
  });

  it("deletes a job row while another file keeps playing", async () => {
    renderLibrary();
    await user.click(within(rowOf("b.mp3")).getByText("b.mp3"));
    await user.click(within(rowOf("job 2")).getByRole("button", { name: "Xóa file" }));
    expect([shown.isPlaying, shown.activeFilePath]).toEqual([true, "/o/b/b.mp3"]);
    await waitFor(() => expect(shell.calls.at(-1)?.args).toEqual({ filePath: "/o/job 2" }));
  });
});

describe("the player bar", () => {
  const bars = () => Array.from(screen.getByTestId("waveform").children);
  const coloured = () => bars().filter((bar) => bar.className.includes("bg-primary")).length;

  function renderBar(currentTime: number, duration: number, onSeek = vi.fn()) {
    render(
      <TooltipProvider>
        <PlayerBar
          audioUrl=""
          fileName="a.wav"
          isPlaying
          currentTime={currentTime}
          duration={duration}
          onPlay={() => {}}
          onPause={() => {}}
          onSeek={onSeek}
        />
      </TooltipProvider>,
    );
    return onSeek;
  }

  it.each([
    [0, 0, 1],
    [50, 100, 71],
    [100, 100, 140],
  ])("at %i of %i s colours %i of the 140 bars", (time, length, count) => {
    renderBar(time, length);
    expect(bars()).toHaveLength(140);
    expect(coloured()).toBe(count);
  });

  it("drops the last file's bars while another's are worked out, and keeps them for a new URL of the same file", async () => {
    // A rising ramp: bars that are not the fallback pattern.
    const ramp = Array.from({ length: 1400 }, (_, i) => i * 20);
    const bar = (audioUrl: string) => (
      <TooltipProvider>
        <PlayerBar
          audioUrl={audioUrl}
          fileName="a.wav"
          isPlaying={false}
          currentTime={0}
          duration={1}
          onPlay={() => {}}
          onPause={() => {}}
          onSeek={() => {}}
        />
      </TooltipProvider>
    );
    const heights = () => bars().map((b) => (b as HTMLElement).style.height);
    const fallback = fallbackHeights.map((height) => `${height}%`);
    serve(wavFile(ramp), 4096);
    const { rerender } = render(bar("http://a/a.wav?t=1"));
    await waitFor(() => expect(heights()).not.toEqual(fallback));
    const own = heights();

    rerender(bar("http://a/a.wav?t=2"));
    expect(heights()).toEqual(own);
    vi.stubGlobal("fetch", () => new Promise(() => {}));
    rerender(bar("http://a/b.wav?t=2"));
    expect(heights()).toEqual(fallback);
  });

  it("seeks where the slider is moved", () => {
    const onSeek = renderBar(3, 10);
    fireEvent.change(screen.getByRole("slider", { name: "Tua" }), { target: { value: "7.5" } });
    expect(onSeek).toHaveBeenCalledWith(7.5);
  });
});

describe("a long library", () => {
  const many = Array.from({ length: 2000 }, (_, k) => row(`/o/job ${k}/f${k}.wav`, "wav"));
  const drawn = () => screen.getAllByTestId("audio-row");

  it("draws only the rows in view and a few beyond, and still selects every row", async () => {
    renderLibrary({ files: many });
    // 400 px of view at 41 px a row, and two rows beyond its lower edge.
    expect(drawn()).toHaveLength(Math.ceil(400 / 41) + 2);
    expect(drawn()[0]).toHaveAttribute("aria-rowindex", "2");
    expect(screen.getByRole("table")).toHaveAttribute("aria-rowcount", "2001");
    await user.click(screen.getByRole("checkbox", { name: "Chọn tất cả" }));
    expect(shown.selectedFileIds).toHaveLength(2000);
    expect(screen.getByRole("checkbox", { name: "Chọn tất cả" })).toBeChecked();
  });

  it("deletes a row of the middle and gives the focus to the row after it", async () => {
    renderLibrary({ files: many.slice(0, 30) });
    await user.click(within(rowOf("f3.wav")).getByRole("button", { name: "Xóa file" }));
    expect(shown.files).toHaveLength(29);
    expect(screen.queryByText("f3.wav")).toBeNull();
    expect(document.activeElement).toBe(rowOf("f4.wav"));
  });
});

describe("the keyboard in the table", () => {
  it("reaches one row with Tab, moves with the arrows, Home and End, and plays with Enter and Space", async () => {
    renderLibrary();
    await user.click(screen.getByText("Chọn một file bên dưới để phát"));
    await user.tab(); // the heading's check box
    await user.tab();
    expect(document.activeElement).toBe(rowOf("job 2"));
    // A job plays nothing.
    await user.keyboard("{Enter}");
    expect(players).toEqual([]);
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(rowOf("a.wav"));
    await user.keyboard("{Enter}");
    expect(shown.activeFilePath).toBe("/o/job 1/a.wav");
    await user.keyboard("{End}");
    expect(document.activeElement).toBe(rowOf("b.mp3"));
    await user.keyboard(" ");
    expect([shown.activeFilePath, shown.isPlaying]).toEqual(["/o/b/b.mp3", true]);
    await user.keyboard("{ArrowDown}{Home}{ArrowUp}");
    expect(document.activeElement).toBe(rowOf("job 2"));
    // Space on a row's own check box ticks it and plays nothing.
    await user.tab();
    await user.keyboard(" ");
    expect(shown.selectedFileIds).toEqual(["/o/job 2"]);
    expect(shown.activeFilePath).toBe("/o/b/b.mp3");
  });

  it.each([
    ["the last row", ["a.wav", "b.mp3"], "b.mp3", "a.wav"],
    ["the only row", ["a.wav"], "a.wav", null],
  ])("deleting %s puts the focus on the row before it, or on the list", async (_, names, gone, next) => {
    renderLibrary({ files: rows.filter((r) => names.includes(r.name)) });
    const remove = within(rowOf(gone)).getByRole("button", { name: "Xóa file" });
    remove.focus();
    // Handed on by the button itself, before its row goes: never through the page's body.
    let handedTo: EventTarget | null = null;
    remove.addEventListener("focusout", (event) => (handedTo = event.relatedTarget));
    const target = next ? rowOf(next) : screen.getByRole("region", { name: "Danh Sách File Đã Tạo" });
    await user.keyboard("{Enter}");
    expect(document.activeElement).toBe(target);
    // The list itself (tabindex -1) takes the focus only where it is laid out, which this
    // document is not: it gets it once the row is gone.
    expect(handedTo).toBe(next ? target : null);
  });
});
