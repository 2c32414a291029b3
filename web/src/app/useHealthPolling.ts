// Health polling: while the page waits for the speech server or works with it, asks the server
// how it is and turns each answer into the connection status.

import { useContext, useEffect } from "react";

import { decideHealth, type HealthPoll } from "../lib/healthDecision";
import { FacilitiesContext } from "../shell/facilities";
import { failureText } from "./failureText";
import type { ConnectionStatus } from "./types";
import type { PageState, Update } from "./pageState";

const firstPollMs = 1_500;
const pollPeriodMs = 3_000;

const pollsIn = (status: ConnectionStatus) => status === "connecting" || status === "ready";

type HealthState = Pick<PageState, "connectionStatus" | "statusMessage" | "llmLoading">;

/**
 * Every change of the status ends the running poller and, in a polled status, starts a new one,
 * so each return to "connecting" gets a fresh grace period. Polls keep their schedule whatever
 * the server's delay, so their replies may overlap; they apply in the order they arrive.
 */
export function useHealthPolling(connectionStatus: ConnectionStatus, update: Update<HealthState>) {
  const facilities = useContext(FacilitiesContext);

  useEffect(() => {
    if (!pollsIn(connectionStatus)) return;
    const startedAt = Date.now();
    let cancelled = false;

    const poll = async () => {
      const speechApi = await facilities.speechApi();
      if (!speechApi) return;
      let result: HealthPoll;
      try {
        result = { reply: await speechApi.queryHealth() };
      } catch (failure) {
        result = { failure: failureText(failure) };
      }
      if (cancelled) return;
      const outcome = decideHealth(result, Date.now() - startedAt);
      // A status set elsewhere (the first-run set-up) that has not yet ended this poller wins.
      update((current) => (pollsIn(current.connectionStatus) ? outcome : {}));
    };

    let period: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void poll();
      period = setInterval(() => void poll(), pollPeriodMs);
    }, firstPollMs);
    return () => {
      cancelled = true;
      clearTimeout(first);
      clearInterval(period);
    };
  }, [connectionStatus, facilities, update]);
}
