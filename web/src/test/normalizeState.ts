// The page's state as far as the editor and the normalise flow use it, for their tests.

import type { NormalizeState } from "../app/useNormalize";

/** The state after the user typed the text: it is also the source of the next normalisation. */
export const typedState = (text: string): NormalizeState => ({
  text,
  sourceText: text,
  lastNormalizedText: "",
  diffSegments: null,
  diffBase: null,
  isNormalized: false,
  analyzingChunk: null,
  isNormalizing: false,
  statusMessage: "",
  pageError: null,
  emotion: 50,
  emphasis: 0,
  pause: 30,
});
