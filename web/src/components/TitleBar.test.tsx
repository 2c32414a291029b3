import { act, render, screen, waitFor, within } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import type { HardwareEntry } from "../lib/speedEstimate";
import { deferred } from "../test/deferred";
import { dueWorkDone, userOnFakeClock } from "../test/fakeClock";
import { FakeShell } from "../test/fakeShell";
import { TitleBar } from "./TitleBar";
import { TooltipProvider } from "./ui/IconButton";

const cpuEntry: HardwareEntry = {
  id: "cpu",
  name: "AMD Ryzen 7 5800X",
  device_type: "cpu",
  ram_gb: 31.9,
  features: ["AVX2", "8 Cores"],
};
const gpuEntry: HardwareEntry = {
  id: "cuda:0",
  name: "NVIDIA GeForce RTX 3060",
  device_type: "gpu",
  vram_gb: 12,
  features: ["Ampere", "TF32"],
};
const newer = { rid: 3, version: "1.3.1", currentVersion: "1.3.0", body: "Sửa lỗi\nNhanh hơn" };

let shell: FakeShell;

// The dialogs load when they first open; fetched here before any test fakes the clock, a
// dialog's first opening takes them from the module cache, as the page takes a loaded module.
beforeAll(() =>
  Promise.all([import("./AboutDialog"), import("./UpdateDialog"), import("./SystemSettingsDialog")]),
);

beforeEach(() => {
  shell = new FakeShell().install();
  shell.answers.set("plugin:app|version", () => "1.3.0");
  shell.answers.set("plugin:updater|check", () => null);
  shell.answers.set("get_sorelvian_documents_dir", () => "/home/an/Documents/Sorelvian");
  shell.answers.set("get_hardware_list", () => [cpuEntry, gpuEntry]);
  for (const name of ["minimize", "maximize", "unmaximize", "close", "start_dragging"])
    shell.answers.set(`plugin:window|${name}`, () => null);
  shell.answers.set("plugin:window|is_maximized", () => false);
});

const called = (command: string) => shell.calls.filter((call) => call.command === command).length;

/** The title bar once its four start-up loads have come back. */
async function showBar() {
  const user = userOnFakeClock();
  render(
    <TooltipProvider>
      <TitleBar />
    </TooltipProvider>,
  );
  await waitFor(() => expect(called("get_hardware_list")).toBe(1));
  await act(async () => {});
  return user;
}

// A dialog is loaded when it first opens: it shows a moment after the click.
const dialog = (name: string) => screen.findByRole("dialog", { name });
const updateDialog = () => screen.queryByRole("dialog", { name: /Cập Nhật/ });

async function openAbout(user: UserEvent) {
  await user.click(screen.getByRole("button", { name: "Thông tin ứng dụng" }));
  return await dialog("Thông Tin Ứng Dụng");
}

describe("TitleBar start-up", () => {
  it("shows the shell's version, the documents folder and the hardware with the GPU chosen", async () => {
    const user = await showBar();
    expect(within(await openAbout(user)).getByText("Phiên bản: 1.3.0 Beta")).toBeInTheDocument();
    await user.keyboard("{Escape}");

    await user.click(screen.getByRole("button", { name: "Cài đặt" }));
    const settings = await dialog("Cài Đặt Hệ Thống");
    expect(within(settings).getByLabelText("Đường dẫn file Audio")).toHaveValue(
      "/home/an/Documents/Sorelvian",
    );
    const card = (name: string) => within(settings).getByText(name).closest("button");
    expect(card(gpuEntry.name)).toHaveAttribute("aria-pressed", "true");
    expect(card(cpuEntry.name)).toHaveAttribute("aria-pressed", "false");
  });

  it.each<[string, HardwareEntry[], string]>([
    ["the CPU alone", [cpuEntry], cpuEntry.name],
    ["a GPU after the CPU", [cpuEntry, gpuEntry], gpuEntry.name],
    ["a GPU before the CPU", [gpuEntry, cpuEntry], gpuEntry.name],
  ])("chooses %s on load", async (_, list, chosen) => {
    shell.answers.set("get_hardware_list", () => list);
    const user = await showBar();
    await user.click(screen.getByRole("button", { name: "Cài đặt" }));
    const pressed = within(await dialog("Cài Đặt Hệ Thống")).getAllByRole("button", {
      pressed: true,
    });
    expect(pressed).toHaveLength(1);
    expect(pressed[0]).toHaveTextContent(chosen);
  });

  it("keeps the fallbacks when every load fails, and logs each with its prefix", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    for (const command of [
      "plugin:app|version",
      "plugin:updater|check",
      "get_sorelvian_documents_dir",
      "get_hardware_list",
    ])
      shell.answers.set(command, () => {
        throw `${command} failed`;
      });
    const user = await showBar();

    expect(logged.mock.calls).toEqual(
      expect.arrayContaining([
        ["Failed to get app version:", "plugin:app|version failed"],
        ["Failed to check for updates:", "plugin:updater|check failed"],
        ["Failed to get documents dir:", "get_sorelvian_documents_dir failed"],
        ["get_hardware_list failed"],
      ]),
    );
    // The quiet check says nothing to the user.
    expect(updateDialog()).toBeNull();
    const about = await openAbout(user);
    expect(within(about).getByText("Phiên bản: 0.1.0 Beta")).toBeInTheDocument();
    expect(within(about).getByRole("button", { name: "Kiểm tra cập nhật" })).toBeEnabled();
    await user.keyboard("{Escape}");

    await user.click(screen.getByRole("button", { name: "Cài đặt" }));
    const settings = await dialog("Cài Đặt Hệ Thống");
    expect(within(settings).getByLabelText("Đường dẫn file Audio")).toHaveValue("C:\\Sorelvian");
    expect(within(settings).queryByText("Central Processing Unit")).toBeNull();
    // No entries: the automatic choice has nothing to choose.
    await user.click(within(settings).getByRole("button", { name: "Tối ưu lựa chọn" }));
    expect(within(settings).queryByRole("button", { pressed: true })).toBeNull();
  });
});

describe("TitleBar updates", () => {
  it("opens the update dialog by itself for an update found at start", async () => {
    shell.answers.set("plugin:updater|check", () => newer);
    const user = await showBar();

    const found = await dialog("Cập Nhật Phần Mềm");
    expect(within(found).getByText("Bản cập nhật phiên bản mới v1.3.1 đã sẵn sàng.")).toBeInTheDocument();
    expect(within(found).getByText("Nội dung cập nhật:")).toBeInTheDocument();
    expect(within(found).getByText(/Sửa lỗi/).textContent).toBe("Sửa lỗi\nNhanh hơn");

    await user.click(within(found).getByRole("button", { name: "Để sau" }));
    expect(updateDialog()).toBeNull();
    expect(screen.getByTestId("update-dot")).toBeInTheDocument();
    // The about dialog offers the update again.
    await user.click(
      within(await openAbout(user)).getByRole("button", {
        name: "Có bản cập nhật mới v1.3.1 - Xem & Cài đặt",
      }),
    );
    expect(await dialog("Cập Nhật Phần Mềm")).toBeInTheDocument();
  });

  it("says the version is the latest when the check finds none", async () => {
    const user = await showBar();
    expect(updateDialog()).toBeNull();
    expect(screen.queryByTestId("update-dot")).toBeNull();
    expect(
      within(await openAbout(user)).getByText("Ứng dụng của bạn đã ở phiên bản mới nhất."),
    ).toBeInTheDocument();
  });

  it("shows a failed check on demand, and retries it into the update found", async () => {
    shell.answers.set("plugin:updater|check", () => {
      throw "offline";
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const user = await showBar();
    const about = await openAbout(user);

    let check = deferred<typeof newer>();
    shell.answers.set("plugin:updater|check", () => check.promise);
    await user.click(within(about).getByRole("button", { name: "Kiểm tra cập nhật" }));
    expect(within(about).getByRole("button", { name: "Đang kiểm tra..." })).toHaveAttribute(
      "aria-disabled",
      "true",
    );
    await act(async () => check.reject("Không kết nối được máy chủ cập nhật"));

    const failed = await dialog("Cập Nhật Phần Mềm");
    expect(
      within(failed).getByText("Có lỗi xảy ra: Không kết nối được máy chủ cập nhật"),
    ).toBeInTheDocument();

    check = deferred<typeof newer>();
    await user.click(within(failed).getByRole("button", { name: "Thử lại" }));
    // While checking: the title and the description only.
    expect(within(failed).getAllByRole("button")).toHaveLength(1);
    expect(within(failed).queryByText(/Có lỗi xảy ra/)).toBeNull();
    await act(async () => check.resolve(newer));
    expect(within(failed).getByText("Nội dung cập nhật:")).toBeInTheDocument();
    expect(within(failed).getByRole("button", { name: "Cập nhật ngay" })).toBeInTheDocument();
  });

  it("follows the download in percent, stays open meanwhile, then restarts the program", async () => {
    shell.answers.set("plugin:updater|check", () => newer);
    const install = deferred<null>();
    shell.answers.set("plugin:updater|download_and_install", () => install.promise);
    shell.answers.set("plugin:process|restart", () => null);
    const user = await showBar();

    await user.click(screen.getByRole("button", { name: "Cập nhật ngay" }));
    const downloading = await dialog("Đang Cập Nhật Ứng Dụng");
    expect(
      within(downloading).getByText("Vui lòng không đóng ứng dụng trong quá trình tải xuống và cài đặt."),
    ).toBeInTheDocument();
    expect(within(downloading).getByText("0%")).toBeInTheDocument();

    const emit = (payload: object) =>
      act(() => shell.emit("updater-download", { rid: newer.rid, ...payload }));
    emit({ event: "Started", data: { contentLength: 4096 } });
    emit({ event: "Progress", data: { chunkLength: 1024 } });
    emit({ event: "Progress", data: { chunkLength: 512 } });
    expect(within(downloading).getByText("38%")).toBeInTheDocument();
    expect(within(downloading).getByRole("progressbar")).toHaveAttribute("aria-valuenow", "38");

    await user.keyboard("{Escape}");
    await user.click(within(downloading).getByRole("button", { name: "Đóng hộp thoại" }));
    expect(await dialog("Đang Cập Nhật Ứng Dụng")).toBeInTheDocument();

    expect(called("plugin:process|restart")).toBe(0);
    await act(async () => install.resolve(null));
    // The process module is loaded on first use.
    await waitFor(() => expect(called("plugin:process|restart")).toBe(1));
  });

  it("keeps 0% without a content length, and shows a failed install", async () => {
    shell.answers.set("plugin:updater|check", () => newer);
    const install = deferred<null>();
    shell.answers.set("plugin:updater|download_and_install", () => install.promise);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const user = await showBar();

    await user.click(screen.getByRole("button", { name: "Cập nhật ngay" }));
    act(() => shell.emit("updater-download", { rid: newer.rid, event: "Started", data: { contentLength: null } }));
    act(() =>
      shell.emit("updater-download", { rid: newer.rid, event: "Progress", data: { chunkLength: 9000 } }),
    );
    expect(within(await dialog("Đang Cập Nhật Ứng Dụng")).getByText("0%")).toBeInTheDocument();

    await act(async () => install.reject("the signature does not verify"));
    const failed = await dialog("Cập Nhật Phần Mềm");
    expect(within(failed).getByText("Có lỗi xảy ra: the signature does not verify")).toBeInTheDocument();
    expect(logged).toHaveBeenCalledWith("Failed to install update:", "the signature does not verify");
    expect(called("plugin:process|restart")).toBe(0);
    await user.click(within(failed).getByRole("button", { name: "Đóng" }));
    expect(updateDialog()).toBeNull();
  });
});

describe("TitleBar window", () => {
  it("moves the window on a primary press of a plain part, its dialogs' included", async () => {
    const user = await showBar();
    const moves = () => called("plugin:window|start_dragging");
    const bar = screen.getByRole("banner");

    await user.pointer({ keys: "[MouseRight]", target: bar });
    await user.pointer({ keys: "[MouseLeft]", target: screen.getByRole("button", { name: "Thu nhỏ" }) });
    await waitFor(() => expect(called("plugin:window|minimize")).toBe(1));
    expect(moves()).toBe(0);
    await user.pointer({ keys: "[MouseLeft]", target: screen.getByAltText("Sorelvian") });
    await waitFor(() => expect(moves()).toBe(1));

    await user.click(screen.getByRole("button", { name: "Cài đặt" }));
    const settings = await dialog("Cài Đặt Hệ Thống");
    await user.pointer({
      keys: "[MouseLeft]",
      target: within(settings).getByText("Hardware Config (Xử lý)"),
    });
    await waitFor(() => expect(moves()).toBe(2));
    // The cards, the field and the buttons keep their presses.
    for (const control of [
      within(settings).getByText(cpuEntry.name),
      within(settings).getByLabelText("Đường dẫn file Audio"),
      within(settings).getByRole("button", { name: "Hủy" }),
    ])
      await user.pointer({ keys: "[MouseLeft]", target: control });
    await act(async () => {});
    expect(moves()).toBe(2);
  });

  it.each([
    ["Thu nhỏ", false, "plugin:window|minimize"],
    ["Phóng to", false, "plugin:window|maximize"],
    ["Phóng to", true, "plugin:window|unmaximize"],
    ["Đóng cửa sổ", false, "plugin:window|close"],
  ])("%s (maximised: %s) asks for %s", async (button, maximised, command) => {
    shell.answers.set("plugin:window|is_maximized", () => maximised);
    const user = await showBar();
    const before = shell.calls.length;
    await user.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(called(command)).toBe(1));
    const asked = shell.calls.slice(before).map((call) => call.command);
    expect(asked.filter((name) => name !== "plugin:window|is_maximized")).toEqual([command]);
  });
});

describe("TitleBar focus", () => {
  it("goes back through the stacked dialogs to the control that opened each", async () => {
    shell.answers.set("plugin:updater|check", () => {
      throw "offline";
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const user = await showBar();
    const aboutButton = screen.getByRole("button", { name: "Thông tin ứng dụng" });
    aboutButton.focus();
    await user.keyboard("{Enter}");
    const check = within(await dialog("Thông Tin Ứng Dụng")).getByRole("button", {
      name: "Kiểm tra cập nhật",
    });
    check.focus();
    // The check fails: its error opens the update dialog over the about dialog.
    await user.keyboard("{Enter}");
    await dueWorkDone();
    expect(await dialog("Cập Nhật Phần Mềm")).toHaveTextContent("Có lỗi xảy ra: offline");

    await user.keyboard("{Escape}");
    await dueWorkDone();
    expect(updateDialog()).toBeNull();
    expect(check).toHaveFocus();

    await user.keyboard("{Escape}");
    await dueWorkDone();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(aboutButton).toHaveFocus();
  });

  it("puts the focus on the about button when the update found at start is put off", async () => {
    shell.answers.set("plugin:updater|check", () => newer);
    const user = await showBar();
    await user.click(within(await dialog("Cập Nhật Phần Mềm")).getByRole("button", { name: "Để sau" }));
    await dueWorkDone();
    expect(screen.getByRole("button", { name: "Thông tin ứng dụng" })).toHaveFocus();
  });

  it("goes back to the settings button when the settings dialog closes", async () => {
    const user = await showBar();
    const settings = screen.getByRole("button", { name: "Cài đặt" });
    settings.focus();
    await user.keyboard("{Enter}");
    await user.click(within(await dialog("Cài Đặt Hệ Thống")).getByRole("button", { name: "Hủy" }));
    await dueWorkDone();
    expect(settings).toHaveFocus();
  });
});
