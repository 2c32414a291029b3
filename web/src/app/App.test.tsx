import { act, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { StatusBarInputs } from "./statusBarInputs";
import { deferred } from "../test/deferred";
import { complete } from "../test/dependencies";
import { FakeShell } from "../test/fakeShell";
import { TooltipProvider } from "../components/ui/IconButton";
import { App } from "./App";
import { startSettingsRead } from "./settingsRead";
import type { AppSettings } from "./types";

// The two screens of their own are stood in for by what App hands them.
const shown = vi.hoisted(() => ({
  statusBar: undefined as StatusBarInputs | undefined,
  wizard: undefined as Record<string, unknown> | undefined,
}));
vi.mock("../components/StatusBar", () => ({
  StatusBar: (props: StatusBarInputs) => {
    shown.statusBar = props;
    return <footer data-testid="status-bar" />;
  },
}));
vi.mock("../components/SetupWizard", () => ({
  SetupWizard: (props: Record<string, unknown>) => {
    shown.wizard = props;
    return <div data-testid="setup-wizard" />;
  },
}));

const documents = "/home/an/Documents/Sorelvian";

let shell: FakeShell;

beforeEach(() => {
  // The health polling and the title bar's tooltips move with the fake clock only, so the
  // status a test sees is the one its own steps lead to.
  vi.useFakeTimers();
  shown.statusBar = shown.wizard = undefined;
  shell = new FakeShell().install();
  shell.answers.set("load_settings", () => ({ autoPlay: true, saveHistory: true, outputDir: "/srv/audio" }));
  shell.answers.set("get_sorelvian_documents_dir", () => documents);
  shell.answers.set("save_settings", () => null);
  shell.answers.set("check_local_dependencies", () => complete);
  shell.answers.set("check_voice_model_installed", () => true);
  shell.answers.set("scan_audio_files", () => []);
  shell.answers.set("start_tts_server", () => null);
});

// The page's root gives its tooltips their provider.
const renderApp = () =>
  render(
    <TooltipProvider>
      <App />
    </TooltipProvider>,
  );

const callsOf = (command: string) => shell.calls.filter((call) => call.command === command);

// The page's entry sends the settings read before it loads the screens; the start-up goes on
// from that reply exactly as from a read of its own.
describe.each([
  ["read when the page is shown", () => {}],
  ["read started by the entry", startSettingsRead],
])("start-up, the settings %s", (_, startRead) => {
  it.each([
    [
      "an empty output folder becomes the documents folder, the file's flags kept",
      () => ({ autoPlay: false, saveHistory: false, outputDir: "" }),
      { autoPlay: false, saveHistory: false, outputDir: documents },
    ],
    [
      "unreadable settings give the defaults in the documents folder",
      () => {
        throw "expected value at line 1 column 1";
      },
      { autoPlay: true, saveHistory: true, outputDir: documents },
    ],
  ])("%s, saved at once and scanned", async (_, loadSettings, saved) => {
    shell.answers.set("load_settings", loadSettings);
    startRead();
    renderApp();
    await waitFor(() => expect(callsOf("scan_audio_files")).toHaveLength(1));
    expect(callsOf("load_settings")).toHaveLength(1);
    expect(callsOf("save_settings").map((call) => call.args)).toEqual([{ settings: saved }]);
    expect(callsOf("scan_audio_files")[0].args).toEqual({ outputDir: documents });
  });
});

describe("start-up", () => {
  it("sends the entry's read before anything else, waits for its reply, and reads anew later", async () => {
    const reply = deferred<AppSettings>();
    shell.answers.set("load_settings", () => reply.promise);
    startSettingsRead();
    expect(shell.calls).toEqual([{ command: "load_settings", args: {} }]);
    const { unmount } = renderApp();
    // The flows that start beside the settings have sent their first calls by now.
    await waitFor(() => expect(callsOf("check_voice_model_installed")).toHaveLength(2));
    expect(callsOf("load_settings")).toHaveLength(1);
    expect(callsOf("check_local_dependencies")).toHaveLength(0);
    reply.resolve({ autoPlay: true, saveHistory: false, outputDir: "" });
    await waitFor(() => expect(callsOf("check_local_dependencies")).toHaveLength(1));
    // The sequence in its order: the settings settled in the documents folder, then the check.
    const order = shell.calls.map((call) => call.command);
    expect(order.indexOf("save_settings")).toBeLessThan(order.indexOf("check_local_dependencies"));
    expect(callsOf("save_settings")[0].args).toEqual({
      settings: { autoPlay: true, saveHistory: false, outputDir: documents },
    });
    // A page shown again reads the file itself: the entry's reply is taken once.
    unmount();
    shell.answers.set("load_settings", () => ({ autoPlay: true, saveHistory: true, outputDir: "/srv/audio" }));
    renderApp();
    await waitFor(() => expect(callsOf("load_settings")).toHaveLength(2));
  });

  it("tells once where a damaged settings file was kept, and only then", async () => {
    const kept =
      "Cài đặt đã được đặt lại về mặc định vì file cài đặt bị hỏng (EOF while parsing). " +
      "File cũ được giữ tại: /home/an/.config/com.sorelvian.desktop/settings.json.damaged";
    const shown: unknown[] = [];
    shell.answers.set("plugin:dialog|message", (args) => {
      shown.push(args);
      return null;
    });
    for (const failure of ["No such file or directory", kept]) {
      shell.calls.length = 0;
      shell.answers.set("load_settings", () => {
        throw failure;
      });
      const { unmount } = renderApp();
      await waitFor(() => expect(callsOf("scan_audio_files")).toHaveLength(1));
      unmount();
    }
    await waitFor(() => expect(shown).toEqual([{ message: kept, title: "Cài đặt", kind: "info" }]));
  });

  it("keeps settings that name an output folder, and checks the voices it starts with", async () => {
    renderApp();
    await waitFor(() => expect(callsOf("scan_audio_files")).toHaveLength(1));
    expect(callsOf("scan_audio_files")[0].args).toEqual({ outputDir: "/srv/audio" });
    expect(callsOf("save_settings")).toHaveLength(0);
    // Once when the page is shown and once when the engine is found complete.
    await waitFor(() => expect(callsOf("check_voice_model_installed")).toHaveLength(4));
    expect(screen.getByRole("img", { name: "Sorelvian" })).toBeInTheDocument();
    expect(shown.statusBar).toEqual({
      modelStatus: "Đang tải model...",
      serverReady: false,
      connectionStatus: "connecting",
      errorMessage: undefined,
      progressPercent: 0,
    });
  });

  it("shows the set-up wizard alone when only the normalisation model is missing", async () => {
    shell.answers.set("check_local_dependencies", () => ({ ...complete, text_nor_model_ready: false }));
    renderApp();
    await screen.findByTestId("setup-wizard");
    expect(shown.wizard).toMatchObject({
      pythonReady: true,
      modelReady: true,
      textNorReady: false,
      downloadUrlPython: complete.download_url_python,
      downloadUrlModel: complete.download_url_model,
      downloadUrlTextNor: complete.download_url_text_nor,
    });
    expect(screen.queryByTestId("status-bar")).toBeNull();
    expect(screen.queryByRole("img", { name: "Sorelvian" })).toBeNull();
  });
});

describe("set-up completion", () => {
  async function completeSetup() {
    shell.answers.set("check_local_dependencies", () => ({ ...complete, python_ready: false }));
    renderApp();
    await screen.findByTestId("setup-wizard");
    const onSetupComplete = shown.wizard!.onSetupComplete as () => Promise<void>;
    shell.calls = [];
    await act(onSetupComplete);
  }

  it("starts the server, checks the voices and waits for it on the main screen", async () => {
    await completeSetup();
    expect(callsOf("start_tts_server")).toHaveLength(1);
    expect(callsOf("check_voice_model_installed")).toHaveLength(2);
    expect(shown.statusBar).toMatchObject({
      modelStatus: "Đang khởi động AI Engine, vui lòng chờ...",
      connectionStatus: "connecting",
    });
  });

  it("ends in the error status with the failure's text when the server cannot start", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    shell.answers.set("start_tts_server", () => {
      throw "Không tìm thấy Python";
    });
    await completeSetup();
    expect(console.error).toHaveBeenCalledWith("Start tts server error:", "Không tìm thấy Python");
    expect(shown.statusBar).toMatchObject({
      connectionStatus: "error",
      modelStatus: "Lỗi hệ thống",
      errorMessage: "Không tìm thấy Python",
    });
  });
});

describe("health", () => {
  it("shows the error with the server's last log lines as soon as the program gives up on it", async () => {
    const failure =
      "Server process đã dừng (code: Some(3))\n" +
      "Đã khởi động lại 3 lần trong 5 phút; không thử lại nữa.\n\n" +
      "quelto_server.log:\nvoice model loaded\nCUDA out of memory";
    let reply: unknown = { server_ready: true };
    shell.answers.set("tts_health", () => reply);
    shell.answers.set("tts_list_voices", () => []);
    renderApp();
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(shown.statusBar).toMatchObject({ connectionStatus: "ready", serverReady: true });

    // Far inside the grace period that a server still starting gets.
    reply = { server_ready: false, message: failure, server_failed: true };
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(shown.statusBar).toMatchObject({
      connectionStatus: "error",
      modelStatus: "Lỗi hệ thống",
      errorMessage: failure,
    });
    const polls = callsOf("tts_health").length;
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(callsOf("tts_health")).toHaveLength(polls);
  });
});
