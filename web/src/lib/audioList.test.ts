import { describe, expect, it } from "vitest";

import type { AudioEntry } from "../app/types";
import { toAudioListItems } from "./audioList";

const entry = (overrides: Partial<AudioEntry>): AudioEntry => ({
  id: "C:\\Out\\job\\a.wav",
  name: "a.wav",
  text: "xin chào",
  speaker: "Pellarine",
  format: "wav",
  size: 1024,
  duration: 3,
  createdAt: 1_700_000_000_123,
  filePath: "C:\\Out\\job\\a.wav",
  status: "generated",
  process: 100,
  statusLog: "Hoàn thành",
  ...overrides,
});

const assetUrl = (path: string) => `http://asset.localhost/${encodeURIComponent(path)}`;
const now = 1_800_000_000_000;

describe("toAudioListItems", () => {
  it("keeps every field, dates the row and gives it a fresh URL of the path with slashes", () => {
    const [item] = toAudioListItems([entry({})], assetUrl, now);
    expect(item).toEqual({
      ...entry({}),
      createdAt: new Date(1_700_000_000_123),
      audioUrl: `http://asset.localhost/C%3A%2FOut%2Fjob%2Fa.wav?t=${now}`,
    });
  });

  it.each([
    ["a job folder without audio", [entry({ format: "PLANNING", filePath: "C:\\Out\\job" })], assetUrl],
    ["any row without the converter", [entry({})], null],
  ])("gives no URL to %s", (_, entries, converter) => {
    expect(toAudioListItems(entries, converter, now)[0].audioUrl).toBe("");
  });
});
