import { describe, expect, it } from "vitest";

import { connectionIndicator } from "./connectionIndicator";

describe("connectionIndicator", () => {
  const starting = { tone: "amber", pulsing: true, label: "Hệ thống đang khởi động..." };
  const failed = { tone: "red", pulsing: false, label: "Lỗi kết nối hệ thống" };
  const ready = { tone: "emerald", pulsing: false, label: "Hệ thống sẵn sàng" };

  it.each([
    ["connecting", true, starting],
    ["connecting", false, starting],
    ["error", true, failed],
    ["error", false, failed],
    ["ready", true, ready],
    ["ready", false, failed],
    ["need_setup", true, ready],
    ["need_setup", false, failed],
    ["", true, ready],
    ["Connecting", false, failed],
  ])("status %j with serverReady %s", (status, serverReady, expected) => {
    expect(connectionIndicator(status, serverReady)).toEqual(expected);
  });
});
