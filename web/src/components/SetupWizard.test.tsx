import { act, render, screen, waitFor } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { setupWizardProps } from "../app/componentProps";
import type { SetupRequirement } from "../app/types";
import { deferred } from "../test/deferred";
import { userOnFakeClock } from "../test/fakeClock";
import { FakeShell } from "../test/fakeShell";
import { SetupWizard } from "./SetupWizard";

/** What the start-up finds on a fresh machine: nothing of the engine. */
const nothingThere: SetupRequirement = {
  python: false,
  model: false,
  textNor: false,
  pythonUrl: "http://127.0.0.1:8000/python.zip",
  modelUrl: "http://127.0.0.1:8000/Sorelvian_Voice_Model.zip",
  textNorUrl: "http://127.0.0.1:8000/text_nor_model.zip",
};

function wizard(found: Partial<SetupRequirement> = {}, onSetupComplete = () => {}) {
  return <SetupWizard {...setupWizardProps({ ...nothingThere, ...found }, onSetupComplete)} />;
}

let shell: FakeShell;
let user: UserEvent;

beforeEach(() => {
  user = userOnFakeClock();
  shell = new FakeShell().install();
});

const archivesAsked = () =>
  shell.calls
    .filter((call) => call.command === "download_dependency")
    .map((call) => (call.args as { targetName: string }).targetName);

const indicator = () =>
  ["Môi trường", "Giọng nói AI", "Chuẩn hóa LLM"].map(
    (label) => screen.getByText(label).closest("li")?.dataset.state,
  );

const logText = () => screen.getByLabelText("LOG TRẠNG THÁI").textContent;

const emitProgress = (payload: object) => act(() => shell.emit("download-progress", payload));

describe("SetupWizard", () => {
  it("with only the text-normalisation model missing, fetches that alone", async () => {
    const download = deferred();
    shell.answers.set("download_dependency", () => download.promise);
    render(wizard({ python: true, model: true }));

    expect(indicator()).toEqual(["completed", "completed", "pending"]);
    expect(screen.getAllByText("Đã sẵn sàng")).toHaveLength(2);
    expect(screen.getByText("Chưa cài đặt (~350MB)")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" }));
    expect(
      await screen.findByText("Tải và giải nén Mô hình chuẩn hóa văn bản LLM (~350MB - 4.5GB)..."),
    ).toBeInTheDocument();
    expect(indicator()).toEqual(["completed", "completed", "active"]);
    expect(logText()).toBe("Đang kết nối...");
    expect(shell.calls).toEqual([
      {
        command: "download_dependency",
        args: { url: nothingThere.textNorUrl, targetName: "text_nor_model.zip" },
      },
    ]);

    await act(async () => download.resolve(null));
    expect(screen.getByText("Thiết lập thành công!")).toBeInTheDocument();
    expect(archivesAsked()).toEqual(["text_nor_model.zip"]);
  });

  it("shows a failed second download, and retries every missing part from the first", async () => {
    let voiceModelAsks = 0;
    shell.answers.set("download_dependency", (args) => {
      const { targetName } = args as { targetName: string };
      if (targetName === "Sorelvian_Voice_Model.zip" && voiceModelAsks++ === 0)
        throw "Server trả mã lỗi: 404 Not Found";
      return null;
    });
    render(wizard());

    await user.click(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" }));
    expect(await screen.findByText("Không thể thiết lập AI Engine")).toBeInTheDocument();
    expect(screen.getByText("Server trả mã lỗi: 404 Not Found")).toBeInTheDocument();
    expect(indicator()).toEqual(["pending", "error", "pending"]);
    expect(archivesAsked()).toEqual(["python.zip", "Sorelvian_Voice_Model.zip"]);

    await user.click(screen.getByRole("button", { name: "Thử lại" }));
    expect(await screen.findByText("Thiết lập thành công!")).toBeInTheDocument();
    expect(archivesAsked()).toEqual([
      "python.zip",
      "Sorelvian_Voice_Model.zip",
      "python.zip",
      "Sorelvian_Voice_Model.zip",
      "text_nor_model.zip",
    ]);
  });

  it("keeps the inputs it was first shown with", async () => {
    shell.answers.set("download_dependency", () => null);
    const { rerender } = render(wizard({ python: true, model: true }));
    rerender(wizard({ python: true, model: true, textNor: true, textNorUrl: "http://127.0.0.1:8000/other.zip" }));

    expect(screen.getByText("Chưa cài đặt (~350MB)")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" }));
    expect(await screen.findByText("Thiết lập thành công!")).toBeInTheDocument();
    expect(shell.calls.map((call) => call.args)).toEqual([
      { url: nothingThere.textNorUrl, targetName: "text_nor_model.zip" },
    ]);
  });

  it("follows the progress events of the running download", async () => {
    shell.answers.set("download_dependency", () => deferred().promise);
    render(wizard());
    await user.click(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" }));
    expect(await screen.findByText("0%")).toBeInTheDocument();

    emitProgress({
      phase: "downloading",
      percent: 37,
      downloaded_bytes: 1048576,
      total_bytes: 2831155,
      message: "Đang tải: 1.0 MB / 2.7 MB",
      current_file: null,
    });
    expect(screen.getByText("37%")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "37");
    expect(logText()).toBe("Đang tải: 1.0 MB / 2.7 MB");

    emitProgress({ current_file: "python/Lib/os.py", percent: 44, phase: "extracting" });
    expect(screen.getByText("44%")).toBeInTheDocument();
    expect(logText()).toBe("\nGiải nén: python/Lib/os.py");
  });

  it("turns to the error on an error event before the call returns, then shows its text", async () => {
    const download = deferred();
    shell.answers.set("download_dependency", () => download.promise);
    render(wizard());
    await user.click(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" }));

    emitProgress({
      phase: "error",
      percent: 0,
      downloaded_bytes: 2048,
      total_bytes: 2048,
      message: "Giải nén thất bại: Không thể đọc file zip: Not a zip archive",
      current_file: null,
    });
    expect(screen.getByText("Không thể thiết lập AI Engine")).toBeInTheDocument();
    expect(
      screen.getByText("Giải nén thất bại: Không thể đọc file zip: Not a zip archive"),
    ).toBeInTheDocument();
    expect(indicator()).toEqual(["error", "pending", "pending"]);

    await act(async () => download.reject("Không thể đọc file zip: Not a zip archive"));
    expect(screen.getByText("Không thể đọc file zip: Not a zip archive")).toBeInTheDocument();
    expect(archivesAsked()).toEqual(["python.zip"]);
  });

  it("shows the success for 1,500 ms before it hands over, once", async () => {
    const download = deferred();
    shell.answers.set("download_dependency", () => download.promise);
    const onSetupComplete = vi.fn();
    render(wizard({ python: true, model: true }, onSetupComplete));
    await user.click(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" }));

    await act(async () => download.resolve(null));
    expect(screen.getByText("Thiết lập thành công!")).toBeInTheDocument();
    expect(screen.getByText("Đang khởi chạy Sorelvian AI...")).toBeInTheDocument();
    expect(screen.queryByText("Môi trường")).not.toBeInTheDocument();

    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(onSetupComplete).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(onSetupComplete).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(onSetupComplete).toHaveBeenCalledTimes(1);
  });

  it("closes the window from every exit, and stays when the close is refused", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    shell.answers.set("plugin:window|close", () => {
      throw "window.close not allowed";
    });
    const download = deferred();
    shell.answers.set("download_dependency", () => download.promise);
    render(wizard());

    await user.click(screen.getByRole("button", { name: "Thoát ứng dụng" }));
    await waitFor(() =>
      expect(logged).toHaveBeenCalledWith("Lỗi khi thoát ứng dụng:", "window.close not allowed"),
    );
    expect(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" })).toBeInTheDocument();

    shell.answers.set("plugin:window|close", () => null);
    await user.click(screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" }));
    await user.click(await screen.findByRole("button", { name: "Dừng thiết lập & Thoát" }));
    await act(async () => download.reject("Yêu cầu tải xuống thất bại: Connection refused"));
    await user.click(screen.getByRole("button", { name: "Hủy bỏ & Thoát" }));

    expect(shell.calls.filter((call) => call.command === "plugin:window|close")).toHaveLength(3);
  });

  it("stops listening when it goes away, also before its listener was registered", async () => {
    const shown = render(wizard());
    await waitFor(() => expect(shell.listenerCount("download-progress")).toBe(1));
    shown.unmount();
    expect(shell.listenerCount("download-progress")).toBe(0);

    render(wizard()).unmount();
    await act(async () => {});
    expect(shell.listenerCount("download-progress")).toBe(0);
  });

  it("moves the focus on to each phase's first button as the one pressed goes", async () => {
    const download = deferred();
    shell.answers.set("download_dependency", () => download.promise);
    render(wizard());
    const start = screen.getByRole("button", { name: "Bắt đầu thiết lập AI Engine" });
    expect(start).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(await screen.findByRole("button", { name: "Dừng thiết lập & Thoát" })).toHaveFocus();
    await act(async () => download.reject("Server trả mã lỗi: 404 Not Found"));
    expect(screen.getByRole("button", { name: "Thử lại" })).toHaveFocus();
  });
});
