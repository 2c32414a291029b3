// The shell's facilities as the screens obtain them: each through a loader that yields the
// facility, or null when it cannot be had (no bridge, or a module that fails to load). A flow
// that gets null does without it. The speech API, the updater and the process control are
// modules of their own, fetched the first time a flow asks for them; later asks get the same
// module.

import { createContext } from "react";

import * as appInfo from "./app";
import { assetUrl, listen } from "./bridge";
import * as commands from "./commands";
import { message, open } from "./dialog";
import * as windowOps from "./window";

type Loader<T> = () => Promise<T | null>;

const hasBridge = () => typeof window !== "undefined" && window.__shell !== undefined;

/** A facility of the bridge itself: there exactly when the bridge is. */
function fromBridge<T>(facility: T): Loader<T> {
  return async () => (hasBridge() ? facility : null);
}

/** A module loaded on first use; a module that cannot be loaded counts as absent. */
export function onDemand<T>(load: () => Promise<T>): Loader<T> {
  return async () => {
    try {
      return await load();
    } catch {
      return null;
    }
  };
}

export const facilities = {
  commands: fromBridge(commands),
  listen: fromBridge(listen),
  assetUrl: fromBridge(assetUrl),
  message: fromBridge(message),
  openDialog: fromBridge(open),
  app: fromBridge(appInfo),
  window: fromBridge(windowOps),
  speechApi: onDemand(() => import("../lib/tts")),
  updater: onDemand(() => import("./updater")),
  process: onDemand(() => import("./process")),
};

export type Facilities = typeof facilities;

/** The program's commands, as the commands facility yields them. */
export type Commands = typeof commands;

/** Where the screens take their facilities from; tests hand in their own. */
export const FacilitiesContext = createContext<Facilities>(facilities);
