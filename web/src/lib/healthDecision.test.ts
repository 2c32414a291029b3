import { describe, expect, it } from "vitest";

import { decideHealth } from "./healthDecision";

// The answers' words and messages are tabled through the polling hook; here only the edge of
// the grace period, which the poller's timing cannot hit exactly.
describe("decideHealth", () => {
  it.each([
    [59_999, "connecting"],
    [60_000, "error"],
  ])("after %i ms a not-ready reply means %s", (elapsed, connectionStatus) => {
    const poll = { reply: { server_ready: false, message: "404 Not Found" } };
    expect(decideHealth(poll, elapsed).connectionStatus).toBe(connectionStatus);
  });
});
