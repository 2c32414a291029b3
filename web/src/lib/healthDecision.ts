// What one poll of the speech server's health makes of the connection status.

import type { MainScreenStatus } from "../app/types";
import type { ServerStatus } from "./tts";

/** One poll's result: the server's reply, or the text of the call's failure. */
export type HealthPoll = { reply: ServerStatus } | { failure: string };

export interface HealthOutcome {
  connectionStatus: MainScreenStatus;
  statusMessage: string;
  llmLoading: boolean;
}

/** A server still starting is given this long before a not-ready answer counts as an error. */
const startGraceMs = 60_000;

export const startingMessage = "Đang khởi động AI Engine, vui lòng chờ...";

// Words of answers that mean "not up yet" rather than "broken". A server that cannot be reached
// at all answers "error sending request …", so it keeps the page waiting.
const stillStartingWords = ["503", "connect", "kết nối", "refused", "sending request", "error"];
// The server's own progress texts ("Đang tải model...") count for replies only.
const replyStillStartingWords = [...stillStartingWords, "đang"];

const mentionsAny = (text: string, words: string[]) => {
  const lower = text.toLowerCase();
  return words.some((word) => lower.includes(word));
};

/** The next status, given one poll and the time since its poller started. */
export function decideHealth(poll: HealthPoll, elapsedMs: number): HealthOutcome {
  const inGrace = elapsedMs < startGraceMs;
  if ("failure" in poll) {
    return inGrace || mentionsAny(poll.failure, stillStartingWords)
      ? { connectionStatus: "connecting", statusMessage: startingMessage, llmLoading: true }
      : { connectionStatus: "error", statusMessage: poll.failure, llmLoading: true };
  }
  if (poll.reply.server_ready) {
    return { connectionStatus: "ready", statusMessage: "", llmLoading: false };
  }
  const message = poll.reply.message ?? "";
  // Given up on by the program: no grace can bring it back.
  if (poll.reply.server_failed) {
    const statusMessage = message || "Lỗi khởi động Server";
    return { connectionStatus: "error", statusMessage, llmLoading: true };
  }
  if (inGrace || mentionsAny(message, replyStillStartingWords)) {
    // The server's own progress line ("Đang tải model...") is shown; anything else gets the
    // page's waiting text.
    const statusMessage = message.includes("Đang") ? message : startingMessage;
    return { connectionStatus: "connecting", statusMessage, llmLoading: true };
  }
  const statusMessage = message || "Lỗi khởi động Server";
  return { connectionStatus: "error", statusMessage, llmLoading: true };
}
