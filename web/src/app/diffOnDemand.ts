// The editor's diff, loaded by the first normalisation: nothing else makes one.

import type { computeDiff } from "../lib/wordDiff";
import { onDemand } from "../shell/facilities";

export type Diff = typeof computeDiff;

let loaded: Diff | null = null;

/** The diff once a normalisation has loaded it, else null. */
export const loadedDiff = () => loaded;

/** Loads the diff (from the page's origin, once); null when it cannot be loaded. */
export const loadDiff = onDemand(async () => {
  loaded ??= (await import("../lib/wordDiff")).computeDiff;
  return loaded;
});
