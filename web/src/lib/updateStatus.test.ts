import { describe, expect, it } from "vitest";

import type { DownloadEvent } from "../shell/updater";
import {
  downloadPercent,
  initialUpdateState,
  updateReducer,
  type UpdateAction,
  type UpdateState,
  type UpdateStatus,
} from "./updateStatus";

const update = { version: "1.3.1", body: "Sửa lỗi" };

const run = (actions: UpdateAction[], from: UpdateState = initialUpdateState) =>
  actions.reduce(updateReducer, from);

const inStatus = (status: UpdateStatus, dialogOpen = false): UpdateState => ({
  ...initialUpdateState,
  status,
  dialogOpen,
  update,
  newVersion: update.version,
});

describe("update status", () => {
  const found: UpdateAction = { type: "updateFound", update };
  const quietFailure: UpdateAction = { type: "checkFailed", quiet: true, error: "offline" };
  const failure: UpdateAction = { type: "checkFailed", quiet: false, error: "offline" };
  const started: UpdateAction = { type: "checkStarted" };

  it.each<[string, UpdateAction[], UpdateStatus, boolean]>([
    ["a quiet check finds an update: the dialog opens", [found], "available", true],
    ["a quiet check finds none", [{ type: "noUpdate" }], "latest", false],
    ["a quiet check fails: nothing changes", [quietFailure], "idle", false],
    ["a check on demand starts", [started], "checking", false],
    ["a check on demand finds an update", [started, found], "available", true],
    ["a check on demand finds none", [started, { type: "noUpdate" }], "latest", false],
    ["a check on demand fails: the error view opens", [started, failure], "error", true],
    ["the install starts", [found, { type: "installStarted" }], "downloading", true],
    [
      "the install fails: the dialog stays with the error",
      [found, { type: "installStarted" }, { type: "installFailed", error: "bad signature" }],
      "error",
      true,
    ],
    ["the install without an update held does nothing", [{ type: "installStarted" }], "idle", false],
  ])("%s", (_, actions, status, dialogOpen) => {
    const state = run(actions);
    expect(state.status).toBe(status);
    expect(state.dialogOpen).toBe(dialogOpen);
  });

  it("keeps everything as it was when a quiet check fails later", () => {
    const before = inStatus("latest");
    expect(run([quietFailure], before)).toBe(before);
  });

  it("shows a failure on demand and clears it when asked again", () => {
    const failed = run([started, failure]);
    expect(failed.error).toBe("offline");
    // "Thử lại": checking again, with the error gone, then the update fills the dialog.
    const retried = run([started], failed);
    expect(retried).toMatchObject({ status: "checking", error: "", dialogOpen: true });
    expect(run([found], retried)).toMatchObject({
      status: "available",
      newVersion: "1.3.1",
      update,
      dialogOpen: true,
    });
  });

  it("closes the dialog in every status but downloading", () => {
    const close: UpdateAction = { type: "dialogOpenChanged", open: false };
    for (const status of ["available", "error", "latest", "checking"] as const)
      expect(run([close], inStatus(status, true)).dialogOpen).toBe(false);
    const downloading = inStatus("downloading", true);
    expect(run([close], downloading)).toBe(downloading);
    // "Để sau": the update stays available.
    expect(run([close], inStatus("available", true)).status).toBe("available");
  });
});

describe("download percent", () => {
  const download = (...events: DownloadEvent[]) =>
    run(
      [
        { type: "installStarted" },
        ...events.map((event) => ({ type: "downloadProgress", event }) as const),
      ],
      inStatus("available", true),
    ).percent;
  const started = (contentLength?: number): DownloadEvent => ({
    event: "Started",
    data: { contentLength },
  });
  const chunk = (chunkLength: number): DownloadEvent => ({
    event: "Progress",
    data: { chunkLength },
  });
  const finished: DownloadEvent = { event: "Finished" };

  it.each<[string, DownloadEvent[], number]>([
    ["1,536 of 4,096 bytes: 37.5 rounds up", [started(4096), chunk(1024), chunk(512)], 38],
    ["all of it, then Finished", [started(4096), chunk(4096), finished], 100],
    ["no content length: 0 to the end", [started(), chunk(4096), chunk(4096), finished], 0],
  ])("%s", (_, events, percent) => {
    expect(download(...events)).toBe(percent);
  });

  it("starts every install from 0", () => {
    const halfway = run(
      [
        { type: "installStarted" },
        { type: "downloadProgress", event: started(10) },
        { type: "downloadProgress", event: chunk(5) },
        { type: "installFailed", error: "cut off" },
      ],
      inStatus("available", true),
    );
    expect(halfway.percent).toBe(50);
    const again = run([{ type: "installStarted" }], halfway);
    expect(again).toMatchObject({ status: "downloading", percent: 0, total: 0, received: 0 });
  });

  it.each([
    [1536, 4096, 38],
    [1, 3, 33],
    [2, 3, 67],
    [5, 0, 0],
  ])("%i of %i is %i%%", (received, total, percent) => {
    expect(downloadPercent(received, total)).toBe(percent);
  });
});
