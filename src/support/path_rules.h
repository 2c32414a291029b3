#pragma once

// What a text must be before it names a place on disk. The page, a job folder's config.json
// and the settings file are all written by someone else, and the system calls stop at a NUL,
// so "/folder\0/a.wav" would reach "/folder". Each rule gives the reason it refuses a text,
// in Vietnamese as the user reads it after the name of what was refused.

#include <array>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace sorelvian {

// The audio formats the program makes and lists, lower case.
inline constexpr std::array<std::string_view, 5> kAudioFormats = {"wav", "mp3", "m4a", "ogg",
                                                                  "flac"};

using TextRule = Result<void> (*)(std::string_view text);

// A path: any text without a NUL.
Result<void> check_path_text(std::string_view text);

// The folder the library lives in (the settings' output folder): an absolute path without a
// NUL that is not the root folder. Every deletion and job folder is bounded by it, so a
// relative one would be bounded by wherever the program happens to run.
Result<void> check_library_folder(std::string_view text);

// A wished file name: empty (the default name is used), or one plain name without direction
// controls.
Result<void> check_file_name(std::string_view text);

// Whether the UTF-8 text holds a character that steers the direction of the text around it:
// an embedding, override or isolate (U+202A-U+202E, U+2066-U+2069) or a direction mark (U+200E,
// U+200F, U+061C). A file name with one reads otherwise than it is: shown, "\u202Egnp.wav.wav"
// reads "vaw.vaw.png". The program makes no name that holds one.
bool has_bidi_control(std::string_view text);

// A name that stays in the folder it is joined to: not empty, no separator, not "." or "..",
// no NUL. Both separators count, so that a name is plain on every system the page runs on.
bool is_plain_file_name(std::string_view name);

// The entry of kAudioFormats that the text names in any letter case; none when it names none.
std::optional<std::string_view> audio_format_named(std::string_view text);

// An output format: one of kAudioFormats in any letter case.
Result<void> check_audio_format(std::string_view text);

// A date as YYYY-MM-DD that exists in the Gregorian calendar (2024-02-29 does, 2025-02-29
// does not).
Result<void> check_calendar_date(std::string_view text);

}  // namespace sorelvian
