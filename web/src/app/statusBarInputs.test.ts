import { describe, expect, it } from "vitest";

import { statusBarInputs } from "./statusBarInputs";

const idle = {
  isGenerating: false,
  isNormalizing: false,
  statusMessage: "",
  pageError: null,
  progressPercent: 0,
  connectionStatus: "connecting" as const,
};

describe("statusBarInputs", () => {
  it.each([
    ["generating, with its message", { isGenerating: true, isNormalizing: true, statusMessage: "Đoạn 2/5" }, "Đoạn 2/5"],
    ["generating, without one", { isGenerating: true, connectionStatus: "ready" as const }, "Đang tạo audio..."],
    ["normalising, with its message", { isNormalizing: true, statusMessage: "Đang chuẩn hóa văn bản" }, "Đang chuẩn hóa văn bản"],
    ["normalising, without one", { isNormalizing: true }, "Đang chuẩn hóa..."],
    ["ready", { connectionStatus: "ready" as const, statusMessage: "cũ" }, "Sorelvian Model sẵn sàng"],
    ["in error", { connectionStatus: "error" as const, statusMessage: "404 Not Found" }, "Lỗi hệ thống"],
    ["connecting, with the server's message", { statusMessage: "Đang tải model" }, "Đang tải model"],
    ["connecting, without one", {}, "Đang tải model..."],
  ])("activity line while %s", (_, page, modelStatus) => {
    expect(statusBarInputs({ ...idle, ...page }).modelStatus).toBe(modelStatus);
  });

  it.each([
    ["the page's own error first", { connectionStatus: "error" as const, statusMessage: "a", pageError: "b" }, "b"],
    ["the status message in error", { connectionStatus: "error" as const, statusMessage: "a" }, "a"],
    ["nothing otherwise", { connectionStatus: "ready" as const, statusMessage: "a" }, undefined],
  ])("error details: %s", (_, page, errorMessage) => {
    expect(statusBarInputs({ ...idle, ...page }).errorMessage).toBe(errorMessage);
  });

  it("tells the connection as it is, ready only when ready", () => {
    expect(statusBarInputs({ ...idle, connectionStatus: "ready", progressPercent: 42 })).toMatchObject({
      serverReady: true,
      connectionStatus: "ready",
      progressPercent: 42,
    });
    expect(statusBarInputs({ ...idle, connectionStatus: "error" })).toMatchObject({
      serverReady: false,
      connectionStatus: "error",
    });
  });
});
