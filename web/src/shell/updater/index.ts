// The updater, loaded on first use: asks the update manifest for a newer version, then
// downloads, verifies and installs it with progress events.

import { invoke, listen } from "../bridge";

/** Progress of one download-and-install, in the order the shell sends it. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

interface UpdateMetadata {
  rid: number;
  version: string;
  currentVersion: string;
  body?: string | null;
  date?: string | null;
}

/** The event that carries download progress; its payload names the update it belongs to. */
const downloadEventName = "updater-download";

export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly body?: string;
  readonly date?: string;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.version = metadata.version;
    this.currentVersion = metadata.currentVersion;
    this.body = metadata.body ?? undefined;
    this.date = metadata.date ?? undefined;
  }

  /** Downloads the update, checks its signature and installs it. */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const stop = onEvent
      ? await listen<DownloadEvent & { rid: number }>(downloadEventName, ({ payload }) => {
          if (payload.rid !== this.rid) return;
          const { rid: _, ...event } = payload;
          onEvent(event as DownloadEvent);
        })
      : undefined;
    try {
      await invoke<null>("plugin:updater|download_and_install", { rid: this.rid });
    } finally {
      stop?.();
    }
  }
}

/** A newer version than the running one, or null. */
export async function check(): Promise<Update | null> {
  const found = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return found ? new Update(found) : null;
}
