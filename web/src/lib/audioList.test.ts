import { describe, expect, it } from "vitest";

import type { AudioEntry } from "../app/types";
import {
  clockTime,
  playerRow,
  rowCreatedAt,
  rowDuration,
  rowFormat,
  statusChip,
  toAudioListItems,
} from "./audioList";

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

describe("how a row reads", () => {
  const [item] = toAudioListItems([entry({})], assetUrl, now);
  const planning = { ...item, format: "PLANNING" };

  it.each([
    [4500, "00:75:00"],
    [65, "00:01:05"],
    [0, "00:00:00"],
  ])("a length of %i seconds reads %s, the minutes not wrapped", (duration, shown) => {
    expect(rowDuration({ ...item, duration })).toBe(shown);
  });

  it("writes no length or format for a job without audio", () => {
    expect([rowDuration(planning), rowFormat(planning), rowFormat(item)]).toEqual(["--", "--", "WAV"]);
  });

  it("dates the Vietnamese way with two-digit day, month, hours and minutes", () => {
    expect(rowCreatedAt({ ...item, createdAt: new Date(2026, 0, 5, 7, 3) })).toBe("07:03 05/01/2026");
  });

  it.each([
    [NaN, "00:00"],
    [Infinity, "00:00"],
    [3725.9, "62:05"],
  ])("the player shows %f seconds as %s", (seconds, shown) => {
    expect(clockTime(seconds)).toBe(shown);
  });

  it.each([
    [{ status: "generating", process: 40 }, { text: "40%", failed: false }],
    [{ status: "planning", process: 0 }, { text: "0%", failed: false }],
    [{ status: "running", process: null }, null],
    [{ status: "failed", process: 10 }, { text: "Lỗi", failed: true }],
    [{ status: "generated", process: 100 }, null],
  ])("a job %o shows the chip %o", (job, chip) => {
    expect(statusChip({ ...item, ...job })).toEqual(chip);
  });

  it("plays the first row of the active path or name, jobs included", () => {
    const rows = [
      { ...planning, id: "j", name: "a.wav", filePath: "/o/job" },
      { ...item, id: "f", filePath: "/o/a.wav" },
    ];
    expect(playerRow(rows, "/o/a.wav", "a.wav")?.id).toBe("j");
    expect(playerRow(rows, "/o/other.wav", "other.wav")).toBeNull();
  });
});
