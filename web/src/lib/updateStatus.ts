// The program's update flow as the title bar keeps it: what was found, whether the update
// dialog shows, and how far a download has come. Every step of the flow is an action here, so
// the whole flow can be followed without a shell.

import type { DownloadEvent } from "../shell/updater";

export type UpdateStatus = "idle" | "checking" | "available" | "latest" | "downloading" | "error";

/** What the flow needs of an update: its version and its release notes. */
export interface FoundUpdate {
  version: string;
  body?: string;
}

export interface UpdateState<U extends FoundUpdate = FoundUpdate> {
  status: UpdateStatus;
  dialogOpen: boolean;
  /** The version of the last update found; empty before the first. */
  newVersion: string;
  update: U | null;
  /** Whole percent of the download. */
  percent: number;
  /** The text of the last failure. */
  error: string;
  /** Bytes announced by "Started" (0 when unknown) and received so far. */
  total: number;
  received: number;
}

export type UpdateAction<U extends FoundUpdate = FoundUpdate> =
  /** A check on demand begins (the quiet check at start has no such step). */
  | { type: "checkStarted" }
  | { type: "updateFound"; update: U }
  | { type: "noUpdate" }
  /** A quiet check's failure changes nothing; one on demand shows the error. */
  | { type: "checkFailed"; quiet: boolean; error: string }
  | { type: "installStarted" }
  | { type: "downloadProgress"; event: DownloadEvent }
  | { type: "installFailed"; error: string }
  | { type: "dialogOpenChanged"; open: boolean };

export const initialUpdateState: UpdateState<never> = {
  status: "idle",
  dialogOpen: false,
  newVersion: "",
  update: null,
  percent: 0,
  error: "",
  total: 0,
  received: 0,
};

/** received / total as a whole percent, halves up; 0 while the length is unknown. */
export function downloadPercent(received: number, total: number): number {
  return total > 0 ? Math.round((received / total) * 100) : 0;
}

function followDownload<U extends FoundUpdate>(
  state: UpdateState<U>,
  event: DownloadEvent,
): UpdateState<U> {
  switch (event.event) {
    case "Started":
      return { ...state, total: event.data.contentLength ?? 0 };
    case "Progress": {
      const received = state.received + event.data.chunkLength;
      return { ...state, received, percent: downloadPercent(received, state.total) };
    }
    case "Finished":
      return state;
  }
}

export function updateReducer<U extends FoundUpdate>(
  state: UpdateState<U>,
  action: UpdateAction<U>,
): UpdateState<U> {
  switch (action.type) {
    case "checkStarted":
      return { ...state, status: "checking", error: "" };
    case "updateFound":
      return {
        ...state,
        status: "available",
        update: action.update,
        newVersion: action.update.version,
        dialogOpen: true,
      };
    case "noUpdate":
      return { ...state, status: "latest" };
    case "checkFailed":
      if (action.quiet) return state;
      return { ...state, status: "error", error: action.error, dialogOpen: true };
    case "installStarted":
      if (!state.update) return state;
      return { ...state, status: "downloading", percent: 0, total: 0, received: 0 };
    case "downloadProgress":
      return state.status === "downloading" ? followDownload(state, action.event) : state;
    case "installFailed":
      return { ...state, status: "error", error: action.error };
    case "dialogOpenChanged":
      // A download under way keeps its dialog: the user is to wait for the restart.
      if (!action.open && state.status === "downloading") return state;
      return { ...state, dialogOpen: action.open };
  }
}
