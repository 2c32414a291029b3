/*
 * Tests make_output_file, which turns a job's merged WAV into the finished audio file in the same
 * job folder. It picks the target name from the settings or from the folder, converts with ffmpeg
 * for formats other than wav, and renames or copies when wav is chosen or conversion fails. It
 * then writes metadata.json and a config.json that marks the job generated. Real ffmpeg and
 * ffprobe check the codecs, while a shell script named ffmpeg records its arguments or fails on
 * demand. Further tests refuse names that leave the folder or hold direction controls, and cover a
 * target that is the merged file itself.
 */
#include "speech/synthesis/output_conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "platform/process.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::write_file;

// A short mono 16-bit tone, as the speech server's merged files are.
std::string tone_wav() {
  // At 22050 Hz a fifth of a second is 4410 samples, 8820 bytes of data.
  const std::uint32_t rate = 22050, samples = rate / 5;
  std::string data;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // A 440 Hz sine at amplitude 8000, well inside the int16 range.
    auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    // WAV samples are little-endian, so the low byte goes first.
    data.push_back(static_cast<char>(sample & 0xFF));
    data.push_back(static_cast<char>((sample >> 8) & 0xFF));
  }
  auto u32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // A 44-byte PCM header: the RIFF size is 36 plus the data, here 8856; format 1, one channel,
  // byte rate 44100 from two bytes per sample, block align 2, 16 bits.
  return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
         u32(rate * 2) + u16(2) + u16(16) + "data" + u32(data.size()) + data;
}

std::string codec_of(const fs::path& file) {
  // Prints only each stream's codec name, one per line, with no key or section headers.
  auto probe = run_captured("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                        "default=nw=1:nk=1", file.string()});
  // If ffprobe cannot run, the returned text matches no codec name, so the expectation fails.
  return probe ? probe->stdout_text : "ffprobe did not run";
}

class OutputConversionTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  // The job folder's name is also the output name when settings give none.
  fs::path job = home.root() / "Audio" / "2025-03-08_Audio_5";
  // The merged file is output_ followed by the folder name, in the job folder.
  fs::path merged = job / "output_2025-03-08_Audio_5.wav";
  std::string wav = tone_wav();

  // Each test starts from the tone written as the merged file.
  void SetUp() override { write_file(merged, wav); }

  // A stand-in for ffmpeg that records its arguments and copies its input to its output,
  // or fails with the given exit code.
  fs::path fake_ffmpeg(int exit_code = 0) {
    const fs::path script = home.root() / "bin" / "ffmpeg";
    // The first loop writes each argument on its own line to args.txt beside the script; the
    // second leaves the last argument, the target, in last. On success it copies $3 there, the
    // input that follows -y and -i.
    write_file(script,
               "#!/bin/sh\n"
               "for a; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
               "for a; do last=\"$a\"; done\n" +
                   (exit_code ? "echo boom >&2\nexit " + std::to_string(exit_code) + "\n"
                              : std::string("cp \"$3\" \"$last\"\n")));
    // owner_all includes the execute bit the script needs to run.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  std::string recorded_args() { return read_file(home.root() / "bin" / "args.txt"); }
  // args.txt exists only if the script ran, since nothing else writes it.
  bool ffmpeg_ran() { return fs::exists(home.root() / "bin" / "args.txt"); }

  std::string make(const JobSettings& settings, const fs::path& ffmpeg,
                   const std::string& text = "Xin chào") {
    // Passes the merged path as a string; text ends up in metadata.json.
    return make_output_file(merged.string(), settings, text, ffmpeg);
  }
};

struct ConversionCase {
  std::string format;
  std::string codec;
};

class RealConversion : public OutputConversionTest,
                       public ::testing::WithParamInterface<ConversionCase> {};

// Uses the real ffmpeg from the search path: with no file name the target takes the folder name
// with the format as extension, and the merged file is removed after success.
TEST_P(RealConversion, ConvertsWithFfmpegAndRemovesTheMergedFile) {
  ::testing::internal::CaptureStderr();
  auto audio_path = make({.format = GetParam().format}, "ffmpeg");
  std::string console = ::testing::internal::GetCapturedStderr();

  const fs::path target = job / ("2025-03-08_Audio_5." + GetParam().format);
  EXPECT_EQ(audio_path, target.string());
  // mp3 and flac give their own codec names, m4a gives aac and ogg gives vorbis.
  EXPECT_EQ(codec_of(target), GetParam().codec + "\n");
  EXPECT_FALSE(fs::exists(merged));
  EXPECT_THAT(console, HasSubstr("[tts_synthesize] Successfully converted file using FFmpeg to: " +
                                 target.string() + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Formats, RealConversion,
                         ::testing::Values(ConversionCase{"mp3", "mp3"},
                                           ConversionCase{"flac", "flac"},
                                           ConversionCase{"m4a", "aac"},
                                           ConversionCase{"ogg", "vorbis"}),
                         [](const auto& info) { return info.param.format; });

struct NamingCase {
  std::string name;
  JobSettings settings;
  std::string file;
  std::vector<std::string> codec;
};

class OutputNaming : public OutputConversionTest,
                     public ::testing::WithParamInterface<NamingCase> {};

// The recorded arguments are -y, -i, the merged path, the format's codec arguments, and the target
// last.
TEST_P(OutputNaming, NamesTheTargetAndPassesTheCodecArguments) {
  auto audio_path = make(GetParam().settings, fake_ffmpeg());
  const fs::path target = job / GetParam().file;
  EXPECT_EQ(audio_path, target.string());
  std::string expected = "-y\n-i\n" + merged.string() + "\n";
  for (const auto& arg : GetParam().codec) expected += arg + "\n";
  EXPECT_EQ(recorded_args(), expected + target.string() + "\n");
}

// A trailing extension equal to the format is cut once, in any case, before the lower-cased format
// is appended: "Bài 1.MP3" gives "Bài 1.mp3", while "x.mp3.mp3" gives "x.mp3" plus ".mp3". A blank
// name falls back to the folder name, and a format with no arguments of its own is stream-copied.
INSTANTIATE_TEST_SUITE_P(Names, OutputNaming,
                         ::testing::Values(NamingCase{"ExtensionTypedInAnyCaseIsNotDoubled",
                                                      {.file_name = "Bài 1.MP3", .format = "mp3"},
                                                      "Bài 1.mp3",
                                                      {"-codec:a", "libmp3lame", "-b:a", "192k"}},
                                           NamingCase{"OnlyOneExtensionIsCut",
                                                      {.file_name = "x.mp3.mp3", .format = "mp3"},
                                                      "x.mp3.mp3",
                                                      {"-codec:a", "libmp3lame", "-b:a", "192k"}},
                                           NamingCase{"FormatIsLowerCased",
                                                      {.format = "MP3"},
                                                      "2025-03-08_Audio_5.mp3",
                                                      {"-codec:a", "libmp3lame", "-b:a", "192k"}},
                                           NamingCase{"BlankNameGivesTheFolderName",
                                                      {.file_name = "   ", .format = "m4a"},
                                                      "2025-03-08_Audio_5.m4a",
                                                      {"-codec:a", "aac", "-b:a", "192k"}},
                                           NamingCase{"Ogg",
                                                      {.file_name = "a", .format = "ogg"},
                                                      "a.ogg",
                                                      {"-codec:a", "libvorbis", "-qscale:a", "4"}},
                                           NamingCase{"Flac",
                                                      {.file_name = "a", .format = "flac"},
                                                      "a.flac",
                                                      {"-codec:a", "flac"}},
                                           NamingCase{"AnyOtherFormatIsCopied",
                                                      {.file_name = "a", .format = "aac"},
                                                      "a.aac",
                                                      {"-codec:a", "copy"}}),
                         [](const auto& info) { return info.param.name; });

// With no format the target is a wav, so the merged file is renamed over an older file of that
// name and the script never runs.
TEST_F(OutputConversionTest, AWavIsRenamedWithoutFfmpeg) {
  write_file(job / "2025-03-08_Audio_5.wav", "an older file of the same name");
  ::testing::internal::CaptureStderr();
  auto audio_path = make({}, fake_ffmpeg());
  std::string console = ::testing::internal::GetCapturedStderr();

  const fs::path target = job / "2025-03-08_Audio_5.wav";
  EXPECT_EQ(audio_path, target.string());
  EXPECT_EQ(read_file(target), wav);
  EXPECT_FALSE(fs::exists(merged));
  EXPECT_FALSE(ffmpeg_ran());
  EXPECT_EQ(console, "[tts_synthesize] Renamed file to: " + target.string() + "\n");
}

TEST_F(OutputConversionTest, WithoutFfmpegTheMergedDataIsCopiedUnderTheChosenExtension) {
  ::testing::internal::CaptureStderr();
  // An ffmpeg path that does not exist makes the run fail, so the merged bytes are copied under
  // the mp3 name and the merged file is removed.
  auto audio_path = make({.format = "mp3"}, home.root() / "nowhere" / "ffmpeg");
  std::string console = ::testing::internal::GetCapturedStderr();

  const fs::path target = job / "2025-03-08_Audio_5.mp3";
  EXPECT_EQ(audio_path, target.string());
  EXPECT_EQ(read_file(target), wav);
  EXPECT_FALSE(fs::exists(merged));
  EXPECT_EQ(console, "[tts_synthesize] Failed to run FFmpeg: No such file or directory\n");
}

TEST_F(OutputConversionTest, AFailedConversionFallsBackToTheCopy) {
  ::testing::internal::CaptureStderr();
  // Exit status 1 also falls back to the copy; the log appends ffmpeg's stderr, whose own newline
  // doubles the line end.
  auto audio_path = make({.format = "ogg"}, fake_ffmpeg(1));
  std::string console = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(audio_path, (job / "2025-03-08_Audio_5.ogg").string());
  EXPECT_EQ(read_file(job / "2025-03-08_Audio_5.ogg"), wav);
  EXPECT_EQ(console, "[tts_synthesize] FFmpeg failed with exit status Some(1): boom\n\n");
}

TEST_F(OutputConversionTest, WhenRenameAndCopyFailTheMergedFileStaysAndIsTheResult) {
  // A folder in the target's place is not removed; nothing can be put there.
  write_file(job / "2025-03-08_Audio_5.wav" / "inside", "x");
  ::testing::internal::CaptureStderr();
  // Renaming fails, then copying fails too; the merged path is returned, and metadata.json and
  // config.json are written anyway.
  auto audio_path = make({}, "ffmpeg");
  std::string console = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(audio_path, merged.string());
  EXPECT_EQ(read_file(merged), wav);
  EXPECT_THAT(console, HasSubstr("[tts_synthesize] Failed to rename file (trying copy): "));
  EXPECT_EQ(nlohmann::json::parse(read_file(job / "config.json"))["status"], "generated");
  EXPECT_TRUE(fs::exists(job / "metadata.json"));
}

TEST_F(OutputConversionTest, WritesMetadataAndMarksTheJobGenerated) {
  // The format is lower-cased and the text kept byte for byte, trailing space and newline
  // included.
  make({.format = "MP3", .speaker = "Sorelvian_comnon_voice_02"}, fake_ffmpeg(), "Bài số 1 \n");
  EXPECT_EQ(read_file(job / "metadata.json"), R"({
  "format": "mp3",
  "speaker": "Sorelvian_comnon_voice_02",
  "text": "Bài số 1 \n"
})");
  // Written with two-space indentation and sorted keys; unset settings take emotion 50, emphasis
  // 0, pitch 0.0 and rate 1.0, and file_name holds the target's name.
  EXPECT_EQ(read_file(job / "config.json"), R"({
  "emotion": 50,
  "emphasis": 0,
  "file_name": "2025-03-08_Audio_5.mp3",
  "format": "mp3",
  "pitch": 0.0,
  "process": 100,
  "rate": 1.0,
  "speaker": "Sorelvian_comnon_voice_02",
  "status": "generated",
  "status_log": "Hoàn thành"
})");
}

// The last guard: whatever the settings held, the finished audio is placed only in its job
// folder, and a name that leads elsewhere leaves the merged file as the result.
TEST_F(OutputConversionTest, ANameThatLeadsOutOfTheJobFolderPlacesNothing) {
  const fs::path outside = home.root() / "Audio" / "escape.wav";
  write_file(outside, "someone else's file");
  // Relative with and without the extension, absolute, and one with an embedded NUL whose length
  // 15 is given so the string keeps what follows it. With the default wav format "../escape" would
  // name Audio/escape.wav.
  for (const auto& name : std::vector<std::string>{"../escape", "../escape.wav", outside.string(),
                                                   std::string("a\0/../../escape", 15)}) {
    ::testing::internal::CaptureStderr();
    auto audio_path = make({.file_name = name}, fake_ffmpeg());
    std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(audio_path, merged.string()) << name;
    EXPECT_EQ(read_file(merged), wav) << name;
    EXPECT_EQ(read_file(outside), "someone else's file") << name;
    EXPECT_THAT(console, HasSubstr("[tts_synthesize] Refused an output name outside the job "
                                   "folder: "))
        << name;
  }
  // Refusing the name still marks the job generated.
  EXPECT_EQ(nlohmann::json::parse(read_file(job / "config.json"))["status"], "generated");
}

// A name that would read in the library as another one ("\u202Egnp.wav.wav" reads
// "vaw.vaw.png") is refused like one that leads out; a folder named so gives the default name.
TEST_F(OutputConversionTest, NoOutputNameHoldsDirectionControls) {
  ::testing::internal::CaptureStderr();
  auto refused = make({.file_name = "\u202Egnp.wav"}, fake_ffmpeg());
  std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused, merged.string());
  EXPECT_EQ(read_file(merged), wav);
  EXPECT_EQ(std::distance(fs::directory_iterator(job), fs::directory_iterator()), 3)
      << "the merged file, metadata.json and config.json";
  EXPECT_THAT(console, HasSubstr("[tts_synthesize] Refused an output name with direction "
                                 "controls: "));

  // The control character sits in the folder's name rather than the file name, so the folder name
  // is passed over and a name starting Audio_ and the speaker is chosen instead.
  const fs::path spoofing = home.root() / "Audio" / "\u202Egnp.wav";
  const fs::path its_merged = spoofing / "output.wav";
  write_file(its_merged, wav);
  const fs::path named =
      make_output_file(its_merged.string(), {.speaker = "v"}, "x", fake_ffmpeg());
  EXPECT_EQ(named.parent_path(), spoofing);
  EXPECT_TRUE(named.filename().string().starts_with("Audio_v_")) << named;
  EXPECT_EQ(read_file(named), wav);
}

TEST_F(OutputConversionTest, AMergedPathThatNamesNoFileChangesNothing) {
  // With no merged file nothing is written and the script never runs; the merged path is still
  // returned.
  fs::remove(merged);
  EXPECT_EQ(make({.format = "mp3"}, fake_ffmpeg()), merged.string());
  EXPECT_FALSE(fs::exists(job / "metadata.json"));
  EXPECT_FALSE(fs::exists(job / "config.json"));
  EXPECT_FALSE(ffmpeg_ran());
}

TEST_F(OutputConversionTest, ATargetThatIsTheMergedWavKeepsIt) {
  // With the default wav format this name is the merged file itself, so it stays, and the folder
  // holds only it, metadata.json and config.json.
  auto audio_path = make({.file_name = "output_2025-03-08_Audio_5"}, "ffmpeg");
  EXPECT_EQ(audio_path, merged.string());
  EXPECT_EQ(read_file(merged), wav);
  EXPECT_EQ(std::distance(fs::directory_iterator(job), fs::directory_iterator()), 3);
}

TEST_F(OutputConversionTest, ATargetThatIsTheMergedFileIsConvertedInPlace) {
  const fs::path named_mp3 = job / "Bai.mp3";
  // The merged wav data already sits at the target name Bai.mp3, so the conversion's input and
  // output are the same file.
  fs::rename(merged, named_mp3);
  auto audio_path =
      make_output_file(named_mp3.string(), {.file_name = "Bai", .format = "mp3"}, "a", "ffmpeg");
  EXPECT_EQ(audio_path, named_mp3.string());
  EXPECT_EQ(codec_of(named_mp3), "mp3\n");
  // No Bai.mp3.tmp remains after converting over its own input.
  EXPECT_FALSE(fs::exists(job / "Bai.mp3.tmp"));
}

TEST_F(OutputConversionTest, ATargetThatIsTheMergedFileSurvivesAFailedConversion) {
  const fs::path named_mp3 = job / "Bai.mp3";
  fs::rename(merged, named_mp3);
  auto audio_path = make_output_file(named_mp3.string(), {.file_name = "Bai", .format = "mp3"}, "a",
                                     fake_ffmpeg(1));
  EXPECT_EQ(audio_path, named_mp3.string());
  // After the failed conversion Bai.mp3 still holds the original wav bytes, and no temporary file
  // is left.
  EXPECT_EQ(read_file(named_mp3), wav);
  EXPECT_FALSE(fs::exists(job / "Bai.mp3.tmp"));
}

}  // namespace
}  // namespace sorelvian
