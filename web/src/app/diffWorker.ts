// The diff's own thread: the page asks it for the diff of two texts and goes on meanwhile.

import type { DiffSegment } from "./types";
import { computeDiff } from "../lib/wordDiff";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<[string, string]>) => void) | null;
  postMessage: (segments: DiffSegment[]) => void;
};

scope.onmessage = ({ data: [oldText, newText] }) => scope.postMessage(computeDiff(oldText, newText));
