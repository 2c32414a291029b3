import { describe, expect, it, vi } from "vitest";

import { showMessage } from "./showMessage";

describe("showMessage", () => {
  it("shows the system's message box, titled \"Thông báo\" unless told otherwise", async () => {
    const message = vi.fn(async () => {});
    await showMessage({ message: async () => message }, "Đã lên lịch");
    await showMessage({ message: async () => message }, "Xong", "Thành công");
    expect(message.mock.calls).toEqual([
      ["Đã lên lịch", { title: "Thông báo", kind: "info" }],
      ["Xong", { title: "Thành công", kind: "info" }],
    ]);
  });

  it.each([
    ["there is no message box", async () => null],
    ["the shell refuses it", async () => () => Promise.reject("dialog.message not allowed by the page's grant")],
  ])("falls back to the alert when %s", async (_, loader) => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await showMessage({ message: loader }, "Đã lên lịch");
    expect(alert).toHaveBeenCalledWith("Đã lên lịch");
  });
});
