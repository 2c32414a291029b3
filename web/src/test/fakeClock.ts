// The page's screens run their timers on the fake clock in tests: polls, the tooltips' delay,
// the copied mark, the set-up's hand-over. They fire only when a test moves the clock, so what
// a test sees does not depend on how fast a busy machine gets through it. User-event moves the
// clock by its own delay between steps, the testing library's waits by their polling interval
// (setup.ts lets them find vitest's clock).

import { act } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";

/** Puts the test on the fake clock and gives it a user whose steps move that clock. */
export function userOnFakeClock() {
  vi.useFakeTimers();
  return userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
}

/**
 * Lets everything due at this instant run without moving the clock: the callbacks of settled
 * promises, the renders they schedule and the timers due now.
 */
export const dueWorkDone = () => act(() => vi.advanceTimersByTimeAsync(0));
