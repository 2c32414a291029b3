import { describe, expect, it } from "vitest";

import type { Patch } from "../app/pageState";
import { normalizeButtonLook, panelDisabledFlags, panelStateHandlers } from "./panelRules";

const ready = {
  text: "Xin chào",
  isGenerating: false,
  llmLoading: false,
  isDownloadingVoice: false,
  selectedFileIds: [] as string[],
};

describe("panelDisabledFlags", () => {
  it.each([
    ["ready, nothing selected", {}, [false, false, true]],
    ["blank text", { text: " \n\t" }, [true, false, true]],
    ["generating", { isGenerating: true, selectedFileIds: ["a"] }, [true, false, true]],
    ["the server loading", { llmLoading: true, selectedFileIds: ["a"] }, [true, false, true]],
    ["downloading a voice", { isDownloadingVoice: true, selectedFileIds: ["a"] }, [true, true, true]],
    ["one row selected", { selectedFileIds: ["a"] }, [false, false, false]],
    ["two rows selected", { selectedFileIds: ["a", "b"] }, [false, true, false]],
    ["two rows selected, blank text", { text: "", selectedFileIds: ["a", "b"] }, [true, true, false]],
  ])("%s", (_, page, [disabled, generateDisabled, generateSelectedDisabled]) => {
    expect(panelDisabledFlags({ ...ready, ...page })).toEqual({
      disabled,
      generateDisabled,
      generateSelectedDisabled,
    });
  });
});

it.each([
  [false, false, "idle"],
  [false, true, "normalized"],
  [true, true, "normalizing"],
  [true, false, "normalizing"],
])("normalise button while normalising %s, marked %s: %s", (isNormalizing, isNormalized, look) => {
  expect(normalizeButtonLook({ isNormalizing, isNormalized })).toBe(look);
});

describe("panelStateHandlers", () => {
  const changed = {
    selectedSpeaker: "Sorelvian_comnon_voice_02",
    rate: 1.5,
    pitch: -3,
    emotion: 75,
    emphasis: 0,
    pause: 90,
    outputFormat: "wav",
    fileName: "tin.wav",
    isNormalized: true,
    text: "Hai mươi",
  };
  type Panel = typeof changed;
  type Handlers = ReturnType<typeof panelStateHandlers>;

  /** The handlers over a record, as the page's state applies their patches. */
  function apply(act: (handlers: Handlers) => void, start = changed) {
    let state = start;
    const update = (patch: Patch<Panel>) => {
      state = { ...state, ...(typeof patch === "function" ? patch(state) : patch) };
    };
    act(panelStateHandlers(update));
    return state;
  }

  it.each([
    ["speed", (h: Handlers) => h.onRateChange(0.6), { rate: 0.6 }, true],
    ["pitch", (h: Handlers) => h.onPitchChange(6), { pitch: 6 }, true],
    ["voice", (h: Handlers) => h.onSpeakerChange("x"), { selectedSpeaker: "x" }, true],
    ["file name", (h: Handlers) => h.onFileNameChange("b"), { fileName: "b" }, true],
    ["emotion", (h: Handlers) => h.onEmotionChange(0), { emotion: 0 }, false],
    ["emphasis", (h: Handlers) => h.onEmphasisChange(0), { emphasis: 0 }, false],
    ["pause", (h: Handlers) => h.onPauseChange(60), { pause: 60 }, false],
  ])("a change of %s keeps the normalised mark only when normalising ignores it", (_, act, set, kept) => {
    expect(apply(act)).toEqual({ ...changed, ...set, isNormalized: kept });
  });

  it("reset restores prosody and voice, clears the mark, keeps format, file name and text", () => {
    const start = { ...changed, outputFormat: "ogg", fileName: "tin.ogg" };
    expect(apply((h) => h.onReset(), start)).toEqual({
      ...start,
      selectedSpeaker: "Sorelvian_comnon_voice_01",
      rate: 1,
      pitch: 0,
      emotion: 50,
      emphasis: 0,
      pause: 30,
      isNormalized: false,
    });
  });

  it.each([
    ["tin.wav", "tin.ogg"],
    ["", ""],
  ])("a change of format from wav to ogg turns %j into %j", (fileName, renamed) => {
    expect(apply((h) => h.onFormatChange("ogg"), { ...changed, fileName })).toMatchObject({
      outputFormat: "ogg",
      fileName: renamed,
      isNormalized: true,
    });
  });
});
