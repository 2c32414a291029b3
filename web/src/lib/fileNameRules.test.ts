import { describe, expect, it } from "vitest";

import { fileNameForFormat, fileNameOnLeave, withoutForbiddenCharacters } from "./fileNameRules";

describe("file-name rules", () => {
  it.each([
    ["each of the nine forbidden characters", 'a\\b/c:d*e?f"g<h>i|j', "abcdefghij"],
    ["a name made only of them", '":|', ""],
    ["Vietnamese letters, spaces, dots and dashes", "Bản tin số 1 - v2.wav", "Bản tin số 1 - v2.wav"],
    ["a right-to-left override before a false ending", "\u202Egnp.wav", "gnp.wav"],
    ["direction controls pasted among letters", "a\u2066b\u200Fc\u061Cd\u202Ae", "abcde"],
  ])("typing keeps all but forbidden characters and direction controls: %s", (_, typed, kept) => {
    expect(withoutForbiddenCharacters(typed)).toBe(kept);
  });

  it.each([
    ["mp3 in capitals then .wav, format mp3", "tin.MP3.wav", "mp3", "tin.mp3"],
    ["every audio ending, mixed case", "tin.Flac.M4A.ogg.WAV", "wav", "tin.wav"],
    ["an ending that is not audio stays", "tin.txt", "wav", "tin.txt.wav"],
    ["an audio ending under another one stays", "tin.wav.txt", "ogg", "tin.wav.txt.ogg"],
    ["only .flac", ".flac", "wav", ".wav"],
    ["the format's name without a dot is no ending", "wav", "wav", "wav.wav"],
    ["white space around is trimmed", "  tin.mp3  ", "ogg", "tin.ogg"],
    ["white space before a stripped ending stays", "tin .mp3", "wav", "tin .wav"],
    ["no ending", "Bản tin", "m4a", "Bản tin.m4a"],
  ])("leaving the field: %s", (_, typed, format, settled) => {
    expect(fileNameOnLeave(typed, format)).toBe(settled);
  });

  it.each([[""], ["   "], ["\t\n"]])("leaving a blank field %j keeps what was typed", (typed) => {
    expect(fileNameOnLeave(typed, "wav")).toBeNull();
  });

  it.each([
    ["the old ending is replaced", "tin.wav", "ogg", "tin.ogg"],
    ["a name without one gets it", "tin", "mp3", "tin.mp3"],
    ["an empty name stays empty", "", "ogg", ""],
    ["a blank name stays as it is", "  ", "ogg", "  "],
  ])("changing the format: %s", (_, fileName, format, renamed) => {
    expect(fileNameForFormat(fileName, format)).toBe(renamed);
  });
});
