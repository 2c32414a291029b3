// The settings file's read, which the page's entry starts before it loads the screens: the first
// screen needs the settings, and their read waits for nothing of the page. The start-up takes the
// pending reply over once; a start-up after that (a page shown again) reads the file anew.

import { loadSettings } from "../shell/commands";
import type { Commands } from "../shell/facilities";
import type { AppSettings } from "./types";

let pending: Promise<AppSettings> | undefined;

/** Sends `load_settings` now, when there is a bridge to send it through. */
export function startSettingsRead() {
  if (typeof window === "undefined" || window.__shell === undefined) return;
  pending = loadSettings();
  // Its failure is the start-up's to handle, when it takes the reply over.
  pending.catch(() => {});
}

/** The reply of the read the entry started, or of a read sent now when there is none. */
export function takeSettingsRead(commands: Pick<Commands, "loadSettings">): Promise<AppSettings> {
  const read = pending ?? commands.loadSettings();
  pending = undefined;
  return read;
}
