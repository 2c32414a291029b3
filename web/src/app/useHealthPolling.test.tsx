import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { startingMessage } from "../lib/healthDecision";
import type { ServerStatus } from "../lib/tts";
import { FacilitiesContext, facilities, type Facilities } from "../shell/facilities";
import { usePatchState } from "./pageState";
import type { ConnectionStatus } from "./types";
import { useHealthPolling } from "./useHealthPolling";

type QueryHealth = () => Promise<ServerStatus>;

function renderPolling(queryHealth: QueryHealth) {
  const speechApi = { queryHealth } as unknown as Awaited<ReturnType<Facilities["speechApi"]>>;
  const given: Facilities = { ...facilities, speechApi: async () => speechApi };
  const wrapper = ({ children }: { children: ReactNode }) => (
    <FacilitiesContext.Provider value={given}>{children}</FacilitiesContext.Provider>
  );
  return renderHook(
    () => {
      const [state, update] = usePatchState({
        connectionStatus: "connecting" as ConnectionStatus,
        statusMessage: "",
        llmLoading: true,
      });
      useHealthPolling(state.connectionStatus, update);
      return state;
    },
    { wrapper },
  );
}

let clock = 0;
/** Moves the clock to `ms` after the start, settling the replies that come due on the way. */
async function at(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms - clock));
  clock = ms;
}

const notReady = (message?: string): ServerStatus => ({ server_ready: false, message });
const firstPoll = 1_500;
// The first poll of a fresh poller that comes after its 60,000 ms: 1,500 + 20 × 3,000.
const firstPollAfterGrace = 61_500;

beforeEach(() => {
  vi.useFakeTimers();
  clock = 0;
});

describe("health polling", () => {
  it.each<[string, ServerStatus | { failure: string }, number, ConnectionStatus, string]>([
    ["a ready reply", { server_ready: true, device: "cuda" }, firstPoll, "ready", ""],
    ["a not-ready reply in the grace period", notReady("404 Not Found"), firstPoll, "connecting", startingMessage],
    ["a failure in the grace period", { failure: "timed out" }, firstPoll, "connecting", startingMessage],
    ["the 404 text after it", notReady("404 Not Found"), firstPollAfterGrace, "error", "404 Not Found"],
    ["no message after it", notReady(), firstPollAfterGrace, "error", "Lỗi khởi động Server"],
    ["503", notReady("503 Service Unavailable"), firstPollAfterGrace, "connecting", startingMessage],
    ["connect", notReady("Cannot CONNECT to model"), firstPollAfterGrace, "connecting", startingMessage],
    ["kết nối", notReady("Mất KẾT NỐI tới GPU"), firstPollAfterGrace, "connecting", startingMessage],
    ["refused", notReady("Refused by worker"), firstPollAfterGrace, "connecting", startingMessage],
    ["sending request", notReady("Sending Request failed"), firstPollAfterGrace, "connecting", startingMessage],
    ["error", notReady("Internal Error"), firstPollAfterGrace, "connecting", startingMessage],
    ["Đang, shown as written", notReady("Đang tải model..."), firstPollAfterGrace, "connecting", "Đang tải model..."],
    ["đang in lower case only", notReady("model đang tải"), firstPollAfterGrace, "connecting", startingMessage],
    [
      "a server the program gave up on, at once",
      { server_ready: false, message: "Server process đã dừng (code: None)\nlog", server_failed: true },
      firstPoll,
      "error",
      "Server process đã dừng (code: None)\nlog",
    ],
    ["a failure without those words", { failure: "timed out" }, firstPollAfterGrace, "error", "timed out"],
    ["a failure that says đang", { failure: "Đang chờ" }, firstPollAfterGrace, "error", "Đang chờ"],
    [
      "an unreachable server",
      { failure: "error sending request for url (http://127.0.0.1:7787/health)" },
      firstPollAfterGrace,
      "connecting",
      startingMessage,
    ],
  ])("%s", async (_, answer, when, connectionStatus, statusMessage) => {
    const { result } = renderPolling(async () => {
      if ("failure" in answer) throw answer.failure;
      return answer;
    });
    await at(when);
    expect(result.current).toEqual({
      connectionStatus,
      statusMessage,
      llmLoading: connectionStatus !== "ready",
    });
  });

  it("polls on time without waiting for replies", async () => {
    const queryHealth = vi.fn<QueryHealth>(() => new Promise(() => {}));
    renderPolling(queryHealth);
    await at(firstPoll - 1);
    expect(queryHealth).toHaveBeenCalledTimes(0);
    await at(firstPoll);
    await at(firstPoll + 6_000);
    expect(queryHealth).toHaveBeenCalledTimes(3);
  });

  it("stops for good at an error", async () => {
    const queryHealth = vi.fn<QueryHealth>(async () => notReady("404 Not Found"));
    const { result } = renderPolling(queryHealth);
    await at(firstPollAfterGrace);
    expect(result.current.connectionStatus).toBe("error");
    const polls = queryHealth.mock.calls.length;
    await at(firstPollAfterGrace + 30_000);
    expect(queryHealth).toHaveBeenCalledTimes(polls);
  });

  it("gives a fresh grace period when a ready server stops being ready", async () => {
    const queryHealth = vi
      .fn<QueryHealth>()
      .mockResolvedValueOnce({ server_ready: true })
      .mockResolvedValue(notReady("404 Not Found"));
    const { result } = renderPolling(queryHealth);
    await at(firstPoll);
    expect(result.current).toEqual({ connectionStatus: "ready", statusMessage: "", llmLoading: false });

    // The new poller of "ready" asks 1,500 ms later; its not-ready answer starts another one.
    await at(2 * firstPoll);
    expect(result.current).toEqual({
      connectionStatus: "connecting",
      statusMessage: startingMessage,
      llmLoading: true,
    });
    // Past the first poller's 60 s, inside the third's.
    await at(2 * firstPoll + 58_500);
    expect(result.current.connectionStatus).toBe("connecting");
    await at(2 * firstPoll + 61_500);
    expect(result.current).toEqual({
      connectionStatus: "error",
      statusMessage: "404 Not Found",
      llmLoading: true,
    });
  });

  it("ignores a reply that arrives after its poller was cancelled", async () => {
    let answerFirstPoll: (reply: ServerStatus) => void = () => {};
    const queryHealth = vi
      .fn<QueryHealth>()
      .mockImplementationOnce(() => new Promise((resolve) => (answerFirstPoll = resolve)))
      .mockResolvedValueOnce({ server_ready: true })
      .mockReturnValue(new Promise(() => {}));
    const { result } = renderPolling(queryHealth);
    await at(firstPoll + 3_000);
    expect(result.current.connectionStatus).toBe("ready");

    await act(async () => answerFirstPoll(notReady("404 Not Found")));
    expect(result.current.connectionStatus).toBe("ready");
  });
});
