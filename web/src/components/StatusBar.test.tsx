import { act, render, screen, waitFor, within } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import type { ComponentProps } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { statusBarInputs } from "../app/statusBarInputs";
import { dueWorkDone, userOnFakeClock } from "../test/fakeClock";
import { FakeShell } from "../test/fakeShell";
import { StatusBar } from "./StatusBar";
import { TooltipProvider } from "./ui/IconButton";

type Props = ComponentProps<typeof StatusBar>;

/** The bar's props as the page makes them from its state: by default ready and idle. */
const barFor = (page: Partial<Parameters<typeof statusBarInputs>[0]> = {}) =>
  statusBarInputs({
    isGenerating: false,
    isNormalizing: false,
    statusMessage: "",
    pageError: null,
    progressPercent: 0,
    connectionStatus: "ready",
    ...page,
  });

const inProvider = (props: Props) => (
  <TooltipProvider>
    <StatusBar {...props} />
  </TooltipProvider>
);

function renderBar(props: Props = barFor()) {
  const view = render(inProvider(props));
  return { ...view, rerender: (next: Props) => view.rerender(inProvider(next)) };
}

let user: UserEvent;

beforeEach(() => {
  user = userOnFakeClock();
  new FakeShell().install().answers.set("get_hw_stats", () => ({
    gpu_name: "CPU Mode",
    vram_used_mb: 0,
    vram_total_mb: 0,
    gpu_util_percent: 0,
    cpu_percent: 7,
  }));
});

const errorDetails = () => screen.queryByRole("dialog", { name: "Chi tiết lỗi hệ thống" });

describe("StatusBar", () => {
  it("shows the figures as the program reports them, also without a GPU", async () => {
    const { container } = renderBar();
    const footer = container.querySelector("footer")!;
    await waitFor(() => expect(footer).toHaveTextContent("CPU 7%"));
    expect(footer).toHaveTextContent("GPU 0%");
    expect(footer).toHaveTextContent("VRAM 0/0MB");
  });

  it("shows an error status in red whatever the server said last", () => {
    // The page never says ready in error; the bar goes by the status all the same.
    renderBar({ ...barFor({ connectionStatus: "error" }), serverReady: true });
    expect(screen.getByText("Lỗi kết nối hệ thống")).toBeInTheDocument();
    expect(screen.getByText("Lỗi hệ thống").parentElement).toHaveClass("text-destructive");
    expect(screen.getByTestId("connection-dot")).toHaveClass("bg-destructive");
    expect(screen.getByTestId("connection-dot")).not.toHaveClass("animate-pulse");
  });

  it.each([
    [0, false],
    [1, true],
    [42.5, true],
    [99, true],
    [100, false],
  ])("progress %s shows the line: %s", (progressPercent, shown) => {
    renderBar(barFor({ progressPercent }));
    const line = screen.queryByRole("progressbar");
    if (!shown) {
      expect(line).toBeNull();
      return;
    }
    expect(line).toBeInTheDocument();
    expect(line?.firstElementChild).toHaveStyle({ width: `${progressPercent}%` });
  });

  it("keeps the pop-over open across the error's absence until the user closes it", async () => {
    const { rerender } = renderBar(barFor({ pageError: "first" }));
    await user.click(screen.getByRole("button", { name: "Nhấn để xem chi tiết lỗi" }));
    expect(errorDetails()).toHaveTextContent(
      "Đã xảy ra lỗi trong quá trình kết nối hoặc xử lý của Backend.",
    );

    rerender(barFor());
    expect(errorDetails()).toBeNull();
    expect(screen.queryByRole("button", { name: "Nhấn để xem chi tiết lỗi" })).toBeNull();

    const manyLines = 'Traceback (most recent call last):\n  File "server.py"\nOSError: port 7787';
    rerender(barFor({ pageError: manyLines }));
    const details = errorDetails()!;
    expect(details.querySelector("pre")?.textContent).toBe(manyLines);

    await user.click(within(details).getByRole("button", { name: "Đóng" }));
    expect(errorDetails()).toBeNull();
    rerender(barFor());
    rerender(barFor({ pageError: "second" }));
    expect(errorDetails()).toBeNull();
  });

  it("copies the error and shows the check mark for 2 s", async () => {
    renderBar(barFor({ pageError: "Lỗi khởi động Server" }));
    await user.click(screen.getByRole("button", { name: "Nhấn để xem chi tiết lỗi" }));
    const copy = screen.getByRole("button", { name: "Sao chép lỗi" });
    expect(copy.querySelector(".lucide-copy")).not.toBeNull();

    const writeText = vi.spyOn(navigator.clipboard, "writeText");
    await user.click(copy);
    // The mark follows the clipboard's answer, which settles after the click.
    await dueWorkDone();
    expect(writeText).toHaveBeenCalledWith("Lỗi khởi động Server");
    expect(copy.querySelector(".lucide-check")).not.toBeNull();

    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(copy.querySelector(".lucide-check")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(copy.querySelector(".lucide-check")).toBeNull();
    expect(copy.querySelector(".lucide-copy")).not.toBeNull();
  });

  it("shows nothing when the clipboard refuses the text", async () => {
    renderBar(barFor({ pageError: "Lỗi khởi động Server" }));
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(
      new DOMException("", "NotAllowedError"),
    );
    await user.click(screen.getByRole("button", { name: "Nhấn để xem chi tiết lỗi" }));
    const copy = screen.getByRole("button", { name: "Sao chép lỗi" });
    await user.click(copy);
    await dueWorkDone();
    expect(copy.querySelector(".lucide-check")).toBeNull();
    expect(copy.querySelector(".lucide-copy")).not.toBeNull();
  });

  it("reads out the activity, a new error and the progress as they change", async () => {
    const { rerender } = renderBar(barFor({ isGenerating: true, progressPercent: 1 }));
    const [activity, error] = screen.getAllByRole("status");
    expect(activity).toHaveTextContent("Đang tạo audio...");
    expect(error).toHaveTextContent("");
    expect(screen.getByRole("progressbar", { name: "Tiến trình" })).toHaveAttribute(
      "aria-valuenow",
      "1",
    );
    rerender(barFor({ isGenerating: true, statusMessage: "Đang ghép file", progressPercent: 62 }));
    expect(activity).toHaveTextContent("Đang ghép file");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "62");
    rerender(barFor({ pageError: "hết bộ nhớ" }));
    expect(screen.getAllByRole("status")[1]).toHaveTextContent("Lỗi: hết bộ nhớ");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("opens its details inside the footer on its close button, and Escape gives the focus back", async () => {
    renderBar(barFor({ pageError: "Lỗi khởi động Server" }));
    const opener = screen.getByRole("button", { name: "Nhấn để xem chi tiết lỗi" });
    opener.focus();
    await user.keyboard("{Enter}");
    await dueWorkDone();
    const details = errorDetails()!;
    expect(screen.getByRole("contentinfo")).toContainElement(details);
    expect(within(details).getByRole("button", { name: "Đóng" })).toHaveFocus();
    // The copy button's tooltip stays closed over the message.
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByRole("tooltip")).toBeNull();

    await user.keyboard("{Escape}");
    await dueWorkDone();
    expect(errorDetails()).toBeNull();
    expect(opener).toHaveFocus();
  });
});
