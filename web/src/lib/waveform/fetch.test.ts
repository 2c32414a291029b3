import { describe, expect, it, vi } from "vitest";

import { waveformOf } from "./fetch";

describe("waveform of a file", () => {
  it("fails for a file that cannot be fetched", async () => {
    vi.stubGlobal("fetch", async () => new Response("", { status: 404 }));
    await expect(waveformOf("http://x/gone.wav")).rejects.toThrow("HTTP 404");
  });
});
