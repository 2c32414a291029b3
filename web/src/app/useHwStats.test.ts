import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { FakeShell } from "../test/fakeShell";
import { initialHwStats, useHwStats, type HwStats } from "./useHwStats";

/** The answers of get_hw_stats, each settled by the test when it wants. */
class PendingAnswers {
  private settlers: { resolve: (stats: HwStats) => void; reject: (error: unknown) => void }[] = [];

  constructor(shell: FakeShell) {
    shell.answers.set(
      "get_hw_stats",
      () => new Promise((resolve, reject) => this.settlers.push({ resolve, reject })),
    );
  }

  get count() {
    return this.settlers.length;
  }

  resolve(index: number, stats: Partial<HwStats>) {
    return act(async () => this.settlers[index].resolve({ ...initialHwStats, ...stats }));
  }

  reject(index: number, error: unknown) {
    return act(async () => this.settlers[index].reject(error));
  }
}

const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

let answers: PendingAnswers;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  answers = new PendingAnswers(new FakeShell().install());
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("useHwStats", () => {
  it("asks at once and every 2 s without waiting; the last answer to arrive wins", async () => {
    const { result } = renderHook(() => useHwStats());
    expect(result.current).toEqual(initialHwStats);
    await elapse(0);
    expect(answers.count).toBe(1);
    await elapse(1999);
    expect(answers.count).toBe(1);
    await elapse(1);
    expect(answers.count).toBe(2);
    await elapse(2000);
    expect(answers.count).toBe(3);

    await answers.resolve(1, { cpu_percent: 20 });
    expect(result.current.cpu_percent).toBe(20);
    // The first call's answer comes in late: it arrived last, so it is what shows.
    await answers.resolve(0, { cpu_percent: 10, gpu_name: "CPU Mode" });
    expect(result.current).toEqual({ ...initialHwStats, cpu_percent: 10, gpu_name: "CPU Mode" });
  });

  it("logs a failure and keeps the figures it had", async () => {
    const { result } = renderHook(() => useHwStats());
    await elapse(0);
    await answers.resolve(0, { cpu_percent: 30, vram_used_mb: 512, vram_total_mb: 8192 });
    await elapse(2000);
    await answers.reject(1, "poisoned lock: another task failed inside");

    expect(consoleError).toHaveBeenCalledWith(
      "Failed to fetch hw stats:",
      "poisoned lock: another task failed inside",
    );
    expect(result.current).toEqual({
      ...initialHwStats,
      cpu_percent: 30,
      vram_used_mb: 512,
      vram_total_mb: 8192,
    });
  });

  it("stops asking when it goes away and ignores answers that come later", async () => {
    const { result, unmount } = renderHook(() => useHwStats());
    await elapse(2000);
    expect(answers.count).toBe(2);
    unmount();

    await elapse(10_000);
    expect(answers.count).toBe(2);
    await answers.resolve(0, { cpu_percent: 99 });
    await answers.reject(1, "late failure");
    expect(result.current).toEqual(initialHwStats);
    expect(consoleError).not.toHaveBeenCalled();
  });
});
