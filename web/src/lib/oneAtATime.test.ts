import { describe, expect, it } from "vitest";

import { oneAtATime } from "./oneAtATime";

describe("oneAtATime", () => {
  it("runs a burst of asks as the running task and one more, never two at once", async () => {
    let runs = 0;
    let atOnce = 0;
    let mostAtOnce = 0;
    const releases: (() => void)[] = [];
    const ask = oneAtATime(async () => {
      runs++;
      mostAtOnce = Math.max(mostAtOnce, ++atOnce);
      await new Promise<void>((resolve) => releases.push(resolve));
      atOnce--;
    });
    const first = ask();
    const later = [ask(), ask(), ask()];
    expect(runs).toBe(1);
    releases[0]();
    await first;
    await Promise.resolve();
    expect(runs).toBe(2);
    releases[1]();
    await Promise.all(later);
    expect([runs, mostAtOnce]).toEqual([2, 1]);

    // Idle again: the next ask runs at once.
    const next = ask();
    expect(runs).toBe(3);
    releases[2]();
    await next;
  });
});
