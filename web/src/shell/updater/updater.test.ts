import { beforeEach, describe, expect, it } from "vitest";

import { FakeShell } from "../../test/fakeShell";
import { check } from "./index";

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell().install();
});

describe("updater module", () => {
  it("answers null when there is no newer version", async () => {
    shell.answers.set("plugin:updater|check", () => null);
    expect(await check()).toBeNull();
  });

  it("passes a failed check on as its text", async () => {
    shell.answers.set("plugin:updater|check", () => {
      throw "the updater is not available yet";
    });
    await expect(check()).rejects.toBe("the updater is not available yet");
  });

  it("follows only its own update's progress, and stops listening at the end", async () => {
    shell.answers.set("plugin:updater|check", () => ({
      rid: 7,
      version: "1.4.0",
      currentVersion: "1.3.0",
      body: "Sửa lỗi",
    }));
    const update = await check();
    expect(update).toMatchObject({ version: "1.4.0", body: "Sửa lỗi" });

    shell.answers.set("plugin:updater|download_and_install", () => {
      shell.emit("updater-download", { rid: 7, event: "Started", data: { contentLength: 10 } });
      shell.emit("updater-download", { rid: 8, event: "Progress", data: { chunkLength: 99 } });
      shell.emit("updater-download", { rid: 7, event: "Progress", data: { chunkLength: 10 } });
      shell.emit("updater-download", { rid: 7, event: "Finished" });
      throw "signature mismatch";
    });
    const events: unknown[] = [];
    await expect(update!.downloadAndInstall((event) => events.push(event))).rejects.toBe(
      "signature mismatch",
    );
    expect(events).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Finished" },
    ]);
    expect(shell.listenerCount("updater-download")).toBe(0);
    expect(shell.calls.at(-1)).toEqual({
      command: "plugin:updater|download_and_install",
      args: { rid: 7 },
    });
  });
});
