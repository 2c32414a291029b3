import { beforeEach, describe, expect, it, vi } from "vitest";

import { FakeShell } from "../test/fakeShell";
import * as tts from "./tts";

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell().install();
});

describe("speech API module", () => {
  it("has exactly its ten exports", () => {
    expect(Object.keys(tts).sort()).toEqual(
      [
        "generateAudio",
        "listVoices",
        "normalize",
        "onDownloadProgress",
        "onLifecycleEvent",
        "onNormalizeProgress",
        "onSynthesisProgress",
        "queryHealth",
        "shutdown",
        "synthesize",
      ].sort(),
    );
  });

  it("generateAudio sends every argument under its key, in the command's order", async () => {
    shell.answers.set("tts_synthesize", () => ({ status: "ok" }));
    // Named in another order than the command's: the payload keeps the command's own.
    await tts.generateAudio({
      emphasis: 10,
      emotion: 60,
      pitch: -1,
      rate: 1.2,
      skipLlm: false,
      clearCache: true,
      outputFormat: "mp3",
      fileName: "a",
      outputDir: "/out",
      speaker: "v1",
      text: "xin chào",
    });
    expect(shell.calls).toHaveLength(1);
    const args = shell.calls[0].args as Record<string, unknown>;
    expect(Object.entries(args)).toEqual([
      ["text", "xin chào"],
      ["speaker", "v1"],
      ["outputDir", "/out"],
      ["fileName", "a"],
      ["outputFormat", "mp3"],
      ["clearCache", true],
      ["skipLlm", false],
      ["rate", 1.2],
      ["pitch", -1],
      ["emotion", 60],
      ["emphasis", 10],
    ]);
  });

  it("synthesize fills the defaults and makes a fresh asset URL of the path as written", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_123);
    const path = "C:\\Users\\an\\Documents\\Sorelvian\\job\\a.wav";
    shell.answers.set("tts_synthesize", () => ({ status: "ok", audio_path: path, source: "server" }));

    const outcome = await tts.synthesize({ text: "chào" });

    const args = shell.calls[0].args as Record<string, unknown>;
    expect(args.speaker).toBe("Sorelvian_comnon_voice_01");
    expect(args.clearCache).toBe(false);
    expect(args.skipLlm).toBe(false);
    expect(outcome.response).toEqual({ status: "ok", audio_path: path, source: "server" });
    expect(outcome.audioUrl).toBe(
      "http://127.0.0.1:4000/secret/C%3A%5CUsers%5Can%5CDocuments%5CSorelvian%5Cjob%5Ca.wav?t=1700000000123",
    );
  });

  it("synthesize without an audio path gives a null audio URL", async () => {
    shell.answers.set("tts_synthesize", () => ({ status: "ok" }));
    expect((await tts.synthesize({ text: "chào" })).audioUrl).toBeNull();
  });

  it("passes a command's failure on unchanged", async () => {
    shell.answers.set("tts_synthesize", () => {
      throw "Server lỗi: 503 Service Unavailable";
    });
    await expect(tts.synthesize({ text: "chào" })).rejects.toBe("Server lỗi: 503 Service Unavailable");
  });

  it.each([
    ["queryHealth", "tts_health", { server_ready: true }],
    ["listVoices", "tts_list_voices", []],
    ["shutdown", "tts_shutdown", null],
  ] as const)("%s calls %s", async (name, command, result) => {
    shell.answers.set(command, () => result);
    const answer = await (tts[name] as () => Promise<unknown>)();
    expect(shell.calls).toEqual([{ command, args: {} }]);
    expect(answer).toEqual(name === "shutdown" ? undefined : result);
  });

  it("normalize sends text, emotion, emphasis and pause", async () => {
    shell.answers.set("tts_normalize", () => ({ status: "ok", normalized_text: "x" }));
    await tts.normalize({ pause: 3, emphasis: 0, emotion: 50, text: "1/2" });
    expect(shell.calls[0].command).toBe("tts_normalize");
    expect(JSON.stringify(shell.calls[0].args)).toBe('{"text":"1/2","emotion":50,"emphasis":0,"pause":3}');
  });

  it.each([
    ["onSynthesisProgress", "tts-progress"],
    ["onNormalizeProgress", "tts-normalize-progress"],
    ["onLifecycleEvent", "tts-lifecycle"],
    ["onDownloadProgress", "download-progress"],
  ] as const)("%s hands its handler the payload of %s itself", async (name, event) => {
    const seen: unknown[] = [];
    const stop = await tts[name]((payload) => seen.push(payload));
    const payload = { event: "scanning", chunk: 2 };
    shell.emit(event, payload);
    expect(seen).toEqual([payload]);

    stop();
    expect(shell.listenerCount(event)).toBe(0);
  });
});
