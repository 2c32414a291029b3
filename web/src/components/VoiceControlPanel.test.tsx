import { act, render, screen, within } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";

import { voicePanelProps } from "../app/componentProps";
import { usePatchState } from "../app/pageState";
import { panelStateHandlers } from "../lib/panelRules";
import type { VoiceInfo } from "../lib/tts";
import { userOnFakeClock } from "../test/fakeClock";
import { TooltipProvider } from "./ui/IconButton";
import { VoiceControlPanel } from "./VoiceControlPanel";

// The drop-downs ask the element for pointer capture and scroll their choice into view, which
// jsdom does not provide.
beforeAll(() => {
  Element.prototype.hasPointerCapture = () => false;
  Element.prototype.releasePointerCapture = () => {};
  Element.prototype.scrollIntoView = () => {};
});

let user: UserEvent;

beforeEach(() => {
  user = userOnFakeClock();
});

const [first, second] = ["Sorelvian_comnon_voice_01", "Sorelvian_comnon_voice_02"];
const voices: VoiceInfo[] = [
  { id: first, name: "Giọng Phổ Thông 01", details: "Giọng Nam - Miền Nam", has_rvc: true, type: "default" },
  { id: second, name: "Giọng Phổ Thông 02", details: "Giọng Nữ - Miền Bắc", has_rvc: true, type: "default" },
];

/** The page's state as the panel reads it, ready and with nothing going on. */
const page = {
  text: "Xin chào",
  llmLoading: false,
  isGenerating: false,
  isDownloadingVoice: false,
  selectedFileIds: [] as string[],
  selectedSpeaker: first,
  voices,
  installedVoiceIds: [first],
  rate: 1,
  pitch: 0,
  emotion: 50,
  emphasis: 0,
  pause: 30,
  outputFormat: "wav",
  fileName: "",
  isNormalizing: false,
  isNormalized: false,
  voiceDownloadProgress: 0,
};

const spiedHandlers = () => ({
  onSpeakerChange: vi.fn(),
  onRateChange: vi.fn(),
  onPitchChange: vi.fn(),
  onEmotionChange: vi.fn(),
  onEmphasisChange: vi.fn(),
  onPauseChange: vi.fn(),
  onReset: vi.fn(),
  onFormatChange: vi.fn(),
  onFileNameChange: vi.fn(),
  onNormalize: vi.fn(),
  onSchedule: vi.fn(),
  onGenerate: vi.fn(),
  onDownloadVoice: vi.fn(),
  onGenerateSelected: vi.fn(),
});

const panel = (state: Partial<typeof page>, handlers: ReturnType<typeof spiedHandlers>) => (
  <TooltipProvider>
    <VoiceControlPanel {...voicePanelProps({ ...page, ...state }, handlers)} />
  </TooltipProvider>
);

let rerender: (ui: ReactNode) => void;

function renderPanel(state: Partial<typeof page> = {}) {
  const handlers = spiedHandlers();
  rerender = render(panel(state, handlers)).rerender;
  return handlers;
}

/** The same panel with other values, as the next render of the page gives it. */
function rerenderPanel(handlers: ReturnType<typeof spiedHandlers>, state: Partial<typeof page>) {
  rerender(panel(state, handlers));
}

/** The panel over a page state of its own, as the page wires it, away from the defaults. */
function StatefulPanel() {
  const [state, update] = usePatchState({
    ...page,
    selectedSpeaker: second,
    installedVoiceIds: [first, second],
    emotion: 100,
    pause: 90,
    isNormalized: true,
  });
  return (
    <TooltipProvider>
      <VoiceControlPanel
        {...voicePanelProps(state, { ...spiedHandlers(), ...panelStateHandlers(update) })}
      />
    </TooltipProvider>
  );
}

const button = (name: string) => screen.getByRole("button", { name });
const slider = (name: string) => screen.getByRole("slider", { name });
const fileNameField = () => screen.getByRole("textbox", { name: "Tên File" });
// A flow button closed for a while says so and ignores clicks, yet keeps the focus.
const isClosed = (element: HTMLElement) => element.getAttribute("aria-disabled") === "true";

describe("VoiceControlPanel buttons", () => {
  it("with two rows selected closes generate only, the batch run stays open", () => {
    renderPanel({ selectedFileIds: ["/a/1", "/a/2"] });
    expect(isClosed(button("TẠO GIỌNG NÓI"))).toBe(true);
    expect(isClosed(button("Lên lịch"))).toBe(false);
    expect(isClosed(button("Tạo theo danh sách"))).toBe(false);
  });

  it("starts each flow from its button", async () => {
    const props = renderPanel({ selectedFileIds: ["/a/1"] });
    for (const name of ["Chuẩn hóa văn bản", "Lên lịch", "TẠO GIỌNG NÓI", "Tạo theo danh sách"])
      await user.click(button(name));
    expect(props.onNormalize).toHaveBeenCalledOnce();
    expect(props.onSchedule).toHaveBeenCalledOnce();
    expect(props.onGenerate).toHaveBeenCalledOnce();
    expect(props.onGenerateSelected).toHaveBeenCalledOnce();
  });

  it("ignores clicks on the closed buttons", async () => {
    const props = renderPanel({ text: " ", isGenerating: true });
    for (const name of ["Lên lịch", "TẠO GIỌNG NÓI", "Tạo theo danh sách"]) {
      expect(isClosed(button(name))).toBe(true);
      await user.click(button(name));
    }
    expect(props.onSchedule).not.toHaveBeenCalled();
    expect(props.onGenerate).not.toHaveBeenCalled();
    expect(props.onGenerateSelected).not.toHaveBeenCalled();
  });

  it.each([
    [{}, "Chuẩn hóa văn bản", false],
    [{ isNormalized: true }, "Đã Chuẩn Hóa", false],
    [{ isNormalized: true, isNormalizing: true }, "Đang chuẩn hóa...", true],
  ])("normalise button with %o says %s", (state, name, disabled) => {
    renderPanel({ ...state, isGenerating: true });
    expect(isClosed(button(name))).toBe(disabled);
  });

  it("offers the download instead of generate for a voice not installed, open while generating", async () => {
    const props = renderPanel({ installedVoiceIds: [], isGenerating: true });
    expect(screen.queryByRole("button", { name: "TẠO GIỌNG NÓI" })).not.toBeInTheDocument();
    await user.click(button("TẢI GIỌNG NÓI"));
    expect(props.onDownloadVoice).toHaveBeenCalledExactlyOnceWith(first);
  });

  it("shows the download's progress and takes no second one meanwhile", () => {
    renderPanel({ installedVoiceIds: [], isDownloadingVoice: true, voiceDownloadProgress: 42 });
    expect(isClosed(button("Đang tải 42%"))).toBe(true);
  });

  it("keeps the focus on a button while it is closed for a generation and after", async () => {
    const handlers = renderPanel();
    button("TẠO GIỌNG NÓI").focus();
    await user.keyboard("{Enter}");
    expect(handlers.onGenerate).toHaveBeenCalledOnce();
    for (const isGenerating of [true, false]) {
      rerenderPanel(handlers, { isGenerating });
      expect(button("TẠO GIỌNG NÓI")).toHaveFocus();
    }
  });
});

describe("VoiceControlPanel voice choice", () => {
  const voiceChoice = () => screen.getByRole("combobox", { name: "Chọn Giọng Nói" });

  it("shows the chosen voice with its details, and the badge while it is not installed", () => {
    renderPanel({ selectedSpeaker: second });
    expect(voiceChoice()).toHaveTextContent("Giọng Phổ Thông 02Chưa tảiGiọng Nữ - Miền Bắc");
  });

  it("is blank for an id the list does not hold", () => {
    renderPanel({ selectedSpeaker: "Sorelvian_old_voice" });
    expect(voiceChoice()).toHaveTextContent(/^$/);
  });

  it("lists every voice with its badge and reports the choice", async () => {
    const props = renderPanel();
    await user.click(voiceChoice());
    const options = screen.getAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual([
      "Giọng Phổ Thông 01Giọng Nam - Miền Nam",
      "Giọng Phổ Thông 02Giọng Nữ - Miền Bắc Chưa tải",
    ]);
    await user.click(options[1]);
    expect(props.onSpeakerChange).toHaveBeenCalledExactlyOnceWith(second);
  });
});

describe("VoiceControlPanel file name and format", () => {
  it("offers the five formats in order", async () => {
    renderPanel();
    await user.click(screen.getByRole("combobox", { name: "Định dạng Audio" }));
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual([
      "WAV (Lossless)",
      "MP3 (Nén)",
      "FLAC (Nén Lossless)",
      "M4A (AAC, Web)",
      "OGG (Vorbis, Mở)",
    ]);
  });

  it("shows the chosen format while closed, and a letter typed there chooses by it", async () => {
    render(<StatefulPanel />);
    const format = screen.getByRole("combobox", { name: "Định dạng Audio" });
    expect(format).toHaveTextContent("WAV (Lossless)");
    act(() => format.focus());
    await user.keyboard("o");
    expect(format).toHaveTextContent("OGG (Vorbis, Mở)");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("drops a typed quotation mark and colon, and settles the ending on leaving", async () => {
    render(<StatefulPanel />);
    await user.type(fileNameField(), 'Bản "tin": 1.MP3.wav');
    expect(fileNameField()).toHaveValue("Bản tin 1.MP3.wav");
    await user.tab();
    expect(fileNameField()).toHaveValue("Bản tin 1.wav");
  });

  it("keeps a field of spaces as typed when it is left", async () => {
    render(<StatefulPanel />);
    await user.type(fileNameField(), "   ");
    await user.tab();
    expect(fileNameField()).toHaveValue("   ");
  });

  it("gives the name the new format's ending when the format changes", async () => {
    render(<StatefulPanel />);
    await user.type(fileNameField(), "tin.wav");
    await user.click(screen.getByRole("combobox", { name: "Định dạng Audio" }));
    await user.click(screen.getByRole("option", { name: "OGG (Vorbis, Mở)" }));
    expect(fileNameField()).toHaveValue("tin.ogg");
  });
});

describe("VoiceControlPanel reset", () => {
  it("brings back the default prosody and voice, keeps format and file name", async () => {
    render(<StatefulPanel />);
    await user.click(screen.getByRole("combobox", { name: "Định dạng Audio" }));
    await user.click(screen.getByRole("option", { name: "MP3 (Nén)" }));
    await user.type(fileNameField(), "tin");
    // Speed and pitch leave the normalised mark, so reset is what clears it.
    for (const name of ["Tốc độ", "Cao độ"]) {
      slider(name).focus();
      await user.keyboard("{End}");
    }
    expect(button("Đã Chuẩn Hóa")).toBeInTheDocument();

    await user.click(button("Đặt lại mặc định"));

    const values = ["Tốc độ", "Cao độ", "Cảm xúc", "Ngắt nghỉ"].map((name) =>
      slider(name).getAttribute("aria-valuetext"),
    );
    expect(values).toEqual(["1.0x", "0", "Tự nhiên", "Trung bình"]);
    expect(button("Chuẩn hóa văn bản")).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Chọn Giọng Nói" })).toHaveTextContent(
      "Giọng Phổ Thông 01Giọng Nam - Miền Nam",
    );
    expect(within(screen.getByRole("combobox", { name: "Định dạng Audio" })).getByText("MP3 (Nén)")).toBeInTheDocument();
    expect(fileNameField()).toHaveValue("tin.mp3");
  });
});
