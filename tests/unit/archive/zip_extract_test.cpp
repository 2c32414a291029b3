/*
 * Tests extract_zip end to end. Each test builds an archive with ZipFixture, writes it to
 * archive.zip in a TempHome and unpacks it into sandbox/dest. It then checks the tree, modes,
 * contents, progress events and error text. unpack() records every progress event, and reported()
 * turns them into (name, percent) pairs so expectations stay short. Parameterised suites cover
 * progress counts, unsafe names, umasks, stated sizes and occupied places. One test runs on a 4
 * MiB private tmpfs and skips where namespaces are not allowed.
 */
#include "archive/zip_extract.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "platform/process.h"
#include "private_tmpfs.h"
#include "speech/setup/model_checks.h"
#include "temp_home.h"
#include "zip_fixture.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::read_file;
using ::testing::StartsWith;
using testing::TempHome;
using testing::write_file;
using testing::ZipFixture;
using testing::ZipMethod;

// Bytes that no method shrinks much, so a round trip shows every byte.
std::string noise(std::size_t size, unsigned seed) {
  // Fixed seeds make noise repeatable, so later tests can find an entry's data again by
  // regenerating it.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = char(random());
  return bytes;
}

// A missing folder gives an empty list instead of throwing. Real folders get a trailing slash; a
// link to a folder does not.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    found.push_back(item.path().lexically_relative(folder).generic_string() +
                    (item.is_directory() && !item.is_symlink() ? "/" : ""));
  std::sort(found.begin(), found.end());
  return found;
}

mode_t permissions_of(const fs::path& path) {
  struct stat status {};
  // lstat reads a link's own mode rather than its target's; only the permission and set-id bits
  // are kept.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// What an unpacked program prints when started, or why it could not be.
std::string output_of(const fs::path& program) {
  // Runs the unpacked file itself, so a test sees that its mode and contents make it a working
  // program.
  auto ran = run_captured(program, {});
  return ran ? ran->stdout_text : "not started: " + ran.error();
}

// Sets the process's umask for the life of the object.
class UmaskScope {
 public:
  // umask returns the old mask, which the destructor restores.
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class ZipExtractTest : public ::testing::Test {
 protected:
  // Declared first so that the paths below can be built from its root.
  TempHome home;
  // The destination sits alone in a folder of its own, so that anything written beside it
  // shows.
  fs::path sandbox = home.root() / "sandbox";
  fs::path destination = sandbox / "dest";
  fs::path archive = home.root() / "archive.zip";
  std::vector<ExtractProgress> events;

  void fixture_write(const ZipFixture& fixture) { fixture.write(archive); }

  // Each call rewrites archive.zip, so a test can unpack several fixtures in turn; events keeps
  // accumulating until it is cleared.
  Result<ExtractSummary> unpack(const ZipFixture& fixture,
                                const std::vector<std::string>& only_folder = {}) {
    fixture.write(archive);
    return extract_zip(
        archive, destination,
        [this](const ExtractProgress& progress) { events.push_back(progress); }, only_folder);
  }

  std::vector<std::pair<std::string, std::uint32_t>> reported() const {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& event : events) out.emplace_back(event.current_file, event.percent);
    return out;
  }
};

TEST_F(ZipExtractTest, StoredDeflateBzip2AndZstdEntriesUnpackByteIdentical) {
  // Larger than the readers' buffers, so each method is read in many pieces.
  const std::string random = noise(700 * 1024, 1);
  std::string text;
  while (text.size() < 2 * 1024 * 1024) text += "Xin chào, đây là một câu tiếng Việt. ";
  ZipFixture fixture;
  fixture.file("stored.bin", random, ZipMethod::stored)
      .file("deflate.txt", text, ZipMethod::deflate)
      .file("bzip2.bin", random, ZipMethod::bzip2)
      .file("zstd.txt", text, ZipMethod::zstd)
      .file("zstd.bin", random, ZipMethod::zstd)
      .file("empty.zst", "", ZipMethod::zstd);
  auto result = unpack(fixture);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(destination / "stored.bin"), random);
  EXPECT_EQ(read_file(destination / "deflate.txt"), text);
  EXPECT_EQ(read_file(destination / "bzip2.bin"), random);
  EXPECT_EQ(read_file(destination / "zstd.txt"), text);
  EXPECT_EQ(read_file(destination / "zstd.bin"), random);
  EXPECT_EQ(read_file(destination / "empty.zst"), "");
}

struct ProgressCase {
  std::size_t entries;
  std::vector<std::pair<std::string, std::uint32_t>> expected;
};

void PrintTo(const ProgressCase& progress, std::ostream* out) {
  *out << progress.entries << " entries";
}

class ZipExtractProgress : public ZipExtractTest,
                           public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ZipExtractProgress, ReportsEveryTenthIndexAndTheLast) {
  ZipFixture fixture;
  // Entry i is named fi.txt, so names map straight to indexes.
  for (std::size_t i = 0; i < GetParam().entries; ++i)
    fixture.file("f" + std::to_string(i) + ".txt", "entry " + std::to_string(i));
  auto result = unpack(fixture);
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(reported(), ElementsAreArray(GetParam().expected));
  EXPECT_EQ(tree(destination).size(), GetParam().entries);
}

// Percent is (index + 1) × 100 / count, truncated. With 25 entries, index 0 gives 4, index 10
// gives 44, index 20 gives 84 and the last, index 24, gives 100. With no entries there are no
// events.
INSTANTIATE_TEST_SUITE_P(
    Counts, ZipExtractProgress,
    ::testing::Values(
        ProgressCase{25, {{"f0.txt", 4}, {"f10.txt", 44}, {"f20.txt", 84}, {"f24.txt", 100}}},
        ProgressCase{1, {{"f0.txt", 100}}}, ProgressCase{0, {}},
        // Single precision: 7/7 × 100 is exactly 100, 1/7 × 100 truncates to 14.
        ProgressCase{7, {{"f0.txt", 14}, {"f6.txt", 100}}}));

TEST_F(ZipExtractTest, ProgressNamesFoldersWithTheirSlash) {
  // Two entries, so the folder at index 0 reports 1/2 × 100 = 50 and the file reports 100.
  auto result = unpack(ZipFixture().folder("python/").file("python/Lib/os.py", "import sys\n"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(reported(),
              ElementsAre(std::pair<std::string, std::uint32_t>{"python/", 50},
                          std::pair<std::string, std::uint32_t>{"python/Lib/os.py", 100}));
  // python/Lib/ is created on the way, without an entry of its own.
  EXPECT_THAT(tree(destination), ElementsAre("python/", "python/Lib/", "python/Lib/os.py"));
  // The JSON the page receives keeps the folder's slash and names the phase.
  ASSERT_EQ(extract_progress_json(events[0]).dump(),
            R"({"current_file":"python/","percent":50,"phase":"extracting"})");
}

class ZipExtractUnsafeName : public ZipExtractTest,
                             public ::testing::WithParamInterface<std::string> {};

TEST_P(ZipExtractUnsafeName, IsSkippedWithoutAnEventAndNothingLeavesTheDestination) {
  std::string name = GetParam();
  // Absolute names point into the sandbox, so a fault stays visible and harmless.
  if (name == "ABSOLUTE") name = (sandbox / "abs.txt").string();
  ZipFixture fixture;
  // The unsafe entries take indexes 0 and 10, which would both be due a report.
  fixture.file(name, "evil");
  // Nine safe files fill indexes 1 to 9, the second unsafe entry takes 10 and last.txt takes 11.
  // Skipped entries send no event, so only last.txt's 12/12 = 100 appears.
  for (int i = 1; i < 10; ++i) fixture.file("ok" + std::to_string(i) + ".txt", "fine");
  fixture.file(name, "evil").file("last.txt", "fine");
  auto result = unpack(fixture);
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(reported(), ElementsAre(std::pair<std::string, std::uint32_t>{"last.txt", 100}));
  // Every path left in the sandbox starts with dest, so nothing was written beside the
  // destination.
  EXPECT_THAT(tree(sandbox), ::testing::Each(StartsWith("dest")));
  // ok1 to ok9 plus last.txt: ten files.
  EXPECT_EQ(tree(destination).size(), 10u);
  EXPECT_FALSE(fs::exists(home.root() / "evil.txt"));
}

// The NUL-bearing names are built with explicit lengths, 9 and 18, so the bytes after the NUL stay
// in the name.
INSTANTIATE_TEST_SUITE_P(Names, ZipExtractUnsafeName,
                         ::testing::Values("../evil.txt", "a/../../evil.txt", "ABSOLUTE",
                                           "C:/x.txt", "c:x.txt", std::string("evil\0.txt", 9),
                                           std::string("a/\0/../../evil.txt", 18)));

TEST_F(ZipExtractTest, DotPartsFallAwayAndClimbsThatStayInsideLand) {
  auto result =
      unpack(ZipFixture().file("a/./b.txt", "b").file("x/../y.txt", "y").file("./c//d.txt", "d"));
  ASSERT_TRUE(result) << result.error();
  // a/./b.txt lands as a/b.txt, x/../y.txt as y.txt and ./c//d.txt as c/d.txt; the climb stays
  // inside, so it is allowed.
  EXPECT_THAT(tree(destination), ElementsAre("a/", "a/b.txt", "c/", "c/d.txt", "y.txt"));
  // Progress shows the name as stored in the archive, not the cleaned path.
  EXPECT_EQ(reported().back().first, "./c//d.txt");
}

TEST_F(ZipExtractTest, ExistingFilesAreReplacedAndLinksInTheirPlaceNotWrittenThrough) {
  // Old contents longer than the new ones show whether the file is replaced whole rather than
  // overwritten from the start.
  write_file(destination / "config.json", "old contents, longer than the new ones");
  write_file(sandbox / "outside.txt", "untouched");
  // model.bin starts as a link to a file outside the destination. Unpacking must replace the link,
  // not write into its target.
  fs::create_symlink(sandbox / "outside.txt", destination / "model.bin");
  auto result = unpack(ZipFixture().file("config.json", "{}").file("model.bin", "weights"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(destination / "config.json"), "{}");
  EXPECT_FALSE(fs::is_symlink(destination / "model.bin"));
  EXPECT_EQ(read_file(destination / "model.bin"), "weights");
  EXPECT_EQ(read_file(sandbox / "outside.txt"), "untouched");
}

TEST_F(ZipExtractTest, KeepsUnixPermissionBitsWithoutSetIdBits) {
  UmaskScope umask(022);
  auto result =
      unpack(ZipFixture()
                 .file("python/python", "#!/bin/sh\necho ok\n", ZipMethod::deflate, 0100755)
                 .file("setuid", "x", ZipMethod::stored, 0104755)
                 .file("readonly.txt", "x", ZipMethod::stored, 0100444)
                 .file("unstated.txt", "x", ZipMethod::stored, 0100000)
                 .file("dos.txt", "x"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(permissions_of(destination / "python/python"), 0755u);
  // 0104755 loses its set-uid bit and lands as 0755.
  EXPECT_EQ(permissions_of(destination / "setuid"), 0755u);
  EXPECT_EQ(permissions_of(destination / "readonly.txt"), 0444u);
  // A Unix entry with no permission bits, and an entry with no Unix mode at all, both still leave
  // the owner able to read and write.
  EXPECT_EQ(permissions_of(destination / "unstated.txt") & 0600, 0600u);
  EXPECT_EQ(permissions_of(destination / "dos.txt") & 0600, 0600u);
  EXPECT_EQ(output_of(destination / "python/python"), "ok\n");
}

struct UmaskCase {
  mode_t umask;
  // What a file of mode 0777, one of 0755, one of 0666 and a folder of 0777 become.
  mode_t open_file, program, text, folder;
};

void PrintTo(const UmaskCase& umask, std::ostream* out) {
  *out << "umask 0" << std::oct << umask.umask;
}

class ZipExtractUmask : public ZipExtractTest, public ::testing::WithParamInterface<UmaskCase> {};

TEST_P(ZipExtractUmask, MasksTheArchivesModesAndLeavesAnExistingFoldersMode) {
  const auto& mask = GetParam();
  fs::create_directories(destination / "kept");
  // A folder that exists before unpacking has mode 0750 but is listed in the archive as 0777; its
  // mode must not change.
  fs::permissions(destination / "kept", fs::perms(0750));
  // Set after the folder is made, so the mask affects only what extract_zip creates.
  UmaskScope umask(mask.umask);
  auto result =
      unpack(ZipFixture()
                 .file("open.bin", "x", ZipMethod::stored, 0100777)
                 .file("python/python", "#!/bin/sh\necho ok\n", ZipMethod::stored, 0100755)
                 .file("text.txt", "x", ZipMethod::stored, 0100666)
                 .file("shared/", "", ZipMethod::stored, 040777)
                 .file("kept/", "", ZipMethod::stored, 040777));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(permissions_of(destination / "open.bin"), mask.open_file);
  EXPECT_EQ(permissions_of(destination / "python/python"), mask.program);
  EXPECT_EQ(permissions_of(destination / "text.txt"), mask.text);
  EXPECT_EQ(permissions_of(destination / "shared"), mask.folder);
  EXPECT_EQ(permissions_of(destination / "kept"), 0750u);
  // Whatever the mask, the unpacked runtime still runs.
  EXPECT_EQ(output_of(destination / "python/python"), "ok\n");
}

// Each expected mode is the archive's mode with the umask's bits cleared. For example, 0666 under
// 002 becomes 0664, and 0755 under 077 becomes 0700.
INSTANTIATE_TEST_SUITE_P(Masks, ZipExtractUmask,
                         ::testing::Values(UmaskCase{022, 0755, 0755, 0644, 0755},
                                           UmaskCase{002, 0775, 0755, 0664, 0775},
                                           UmaskCase{077, 0700, 0700, 0600, 0700}));

// Entries of a voice archive beside the voice's folder, and ones that only look as if they
// were inside it.
TEST_F(ZipExtractTest, AChosenFolderUnpacksOnlyWhatLiesInsideIt) {
  fs::create_directories(destination / "01_Model");
  // An existing folder on the chosen path, with a mode the archive does not give it.
  fs::permissions(destination / "01_Model", fs::perms(0750));
  auto result = unpack(ZipFixture()
                           .folder("01_Model/")
                           .folder("01_Model/RVC/")
                           .folder("01_Model/RVC/x/")
                           .file("01_Model/RVC/x/model.pth", "weights")
                           .symlink("01_Model/RVC/x/same.pth", "model.pth")
                           .file("python/python", "#!/bin/sh\n", ZipMethod::stored, 0100755)
                           .file("01_Model/RVC/x/../../../python/python", "#!/bin/sh\n")
                           .file("01_Model/RVC/x/./../y/model.pth", "other voice")
                           .file("01_Model/RVC/xy/model.pth", "a longer name")
                           .file("01_Model/RVC/x", "the folder itself as a file")
                           .file("01_Model/RVC/notes.txt", "beside the voice")
                           .symlink("01_Model/RVC/x/up", "../y")
                           .symlink("01_Model/RVC", "elsewhere"),
                       {"01_Model", "RVC", "x"});
  ASSERT_TRUE(result) << result.error();
  // Unpacked: the three folder entries on the way, model.pth and the link same.pth. The other
  // eight are skipped: both python/python entries, ./../y, xy, the file named x, notes.txt, and
  // the links up and RVC.
  EXPECT_EQ(result->unpacked, 5u);
  EXPECT_EQ(result->skipped, 8u);
  EXPECT_THAT(tree(sandbox),
              ElementsAre("dest/", "dest/01_Model/", "dest/01_Model/RVC/", "dest/01_Model/RVC/x/",
                          "dest/01_Model/RVC/x/model.pth", "dest/01_Model/RVC/x/same.pth"));
  EXPECT_EQ(fs::read_symlink(destination / "01_Model/RVC/x/same.pth"), "model.pth");
  // A folder on the way that was there keeps its mode.
  EXPECT_EQ(permissions_of(destination / "01_Model"), 0750u);
  // Thirteen entries, so index 0 reports 1/13 × 100 = 7. Index 10 (notes.txt) and the last entry
  // (the RVC link) are skipped, so they report nothing.
  EXPECT_THAT(reported(), ElementsAre(std::pair<std::string, std::uint32_t>{"01_Model/", 7}));
}

TEST_F(ZipExtractTest, LinksStayInsideAndAreNeverFollowed) {
  auto result = unpack(ZipFixture()
                           .file("python/bin/python3.11", "binary", ZipMethod::stored, 0100755)
                           .symlink("python/bin/python3", "python3.11")
                           .symlink("python/lib64", "../python/bin")
                           .symlink("up", "../outside")
                           .symlink("python/bin/root", "/etc")
                           .symlink("python/sneaky", "bin/../../../outside")
                           .file("done.txt", "x"));
  ASSERT_TRUE(result) << result.error();
  // Links whose targets resolve inside the destination are made as links, with their targets
  // exactly as written.
  EXPECT_EQ(fs::read_symlink(destination / "python/bin/python3"), "python3.11");
  EXPECT_EQ(read_file(destination / "python/bin/python3"), "binary");
  EXPECT_EQ(fs::read_symlink(destination / "python/lib64"), "../python/bin");
  // Links that climb out, point to an absolute path, or climb out after passing through bin are
  // not created.
  for (const char* skipped : {"up", "python/bin/root", "python/sneaky"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / skipped))) << skipped;
  // Seven entries: index 0 reports 1/7 × 100 = 14 and done.txt at index 6 reports 100; the links
  // at indexes 1 to 5 fall on no reporting index.
  EXPECT_THAT(reported(),
              ElementsAre(std::pair<std::string, std::uint32_t>{"python/bin/python3.11", 14},
                          std::pair<std::string, std::uint32_t>{"done.txt", 100}));

  // A link already in the destination, whoever made it, never carries a later entry away.
  events.clear();
  // here -> . itself stays inside, but the next entry's parent is then a link, which unpacking
  // refuses to pass through.
  auto through = unpack(ZipFixture().symlink("here", ".").file("here/inner.txt", "x"));
  ASSERT_FALSE(through);
  EXPECT_THAT(through.error(), StartsWith("Không thể tạo thư mục cha giải nén: "));
  EXPECT_THAT(through.error(), HasSubstr("symbolic link"));
  EXPECT_FALSE(fs::exists(destination / "inner.txt"));

  fs::create_directories(sandbox / "elsewhere");
  // A link planted before unpacking points outside; it must not be followed when models/voice/ is
  // created.
  fs::create_directory_symlink(sandbox / "elsewhere", destination / "models");
  auto planted = unpack(ZipFixture().folder("models/voice/"));
  ASSERT_FALSE(planted);
  EXPECT_THAT(planted.error(), StartsWith("Không thể tạo thư mục giải nén: "));
  EXPECT_THAT(tree(sandbox / "elsewhere"), ::testing::IsEmpty());
}

TEST_F(ZipExtractTest, TheFirstFailureEndsTheUnpackingAndLeavesNothingOfTheArchive) {
  // A file that the archive's first entry replaces.
  write_file(destination / "first.txt", "there before");
  auto result = unpack(ZipFixture()
                           .file("first.txt", "replaced")
                           .file("python/os.py", "new")
                           .file("second.xz", "not really compressed", ZipMethod::unsupported)
                           .file("third.txt", "never"));
  ASSERT_FALSE(result);
  // The unsupported method is met at index 2, after first.txt and python/os.py were already
  // unpacked.
  EXPECT_EQ(result.error(),
            "Không thể lấy file trong zip ở index 2: Compression method not supported");
  // first.txt holds its old contents and python/ is gone, so no part of the archive remains.
  EXPECT_THAT(tree(destination), ElementsAre("first.txt"));
  EXPECT_EQ(read_file(destination / "first.txt"), "there before");
  // The entries before the failure were reported as a serial unpacking reports them.
  EXPECT_THAT(reported(), ElementsAre(std::pair<std::string, std::uint32_t>{"first.txt", 25}));
}

struct StatedSizeCase {
  ZipMethod method;
  std::uint64_t stated;
  const char* message;
};

void PrintTo(const StatedSizeCase& stated, std::ostream* out) {
  *out << "method " << int(stated.method) << " stating " << stated.stated;
}

class ZipExtractStatedSize : public ZipExtractTest,
                             public ::testing::WithParamInterface<StatedSizeCase> {};

// 1,200 bytes that state another size: more is never written, less is no whole file; either
// way nothing lands.
TEST_P(ZipExtractStatedSize, AnEntryIsHeldToTheSizeItStates) {
  const auto& stated = GetParam();
  // For stored data all 1,200 bytes are read as they are, so 1199 is already one byte too few. The
  // packed methods hardly shrink noise, so 10 and 2000 are far from the true size.
  auto result = unpack(ZipFixture()
                           .file("before.txt", "fine")
                           .file("model.bin", noise(1200, 7), stated.method)
                           .stating(stated.stated));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string("Không thể ghi file giải nén: ") + stated.message);
  // before.txt, unpacked ahead of the failing entry, is gone too.
  EXPECT_THAT(tree(destination), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Methods, ZipExtractStatedSize,
    ::testing::Values(
        StatedSizeCase{ZipMethod::deflate, 10, "data longer than the entry states (10 bytes)"},
        StatedSizeCase{ZipMethod::bzip2, 10, "data longer than the entry states (10 bytes)"},
        StatedSizeCase{ZipMethod::zstd, 10, "data longer than the entry states (10 bytes)"},
        StatedSizeCase{ZipMethod::stored, 1199, "data longer than the entry states (1199 bytes)"},
        StatedSizeCase{ZipMethod::deflate, 2000, "data shorter than the entry states (2000 bytes)"},
        StatedSizeCase{ZipMethod::bzip2, 2000, "data shorter than the entry states (2000 bytes)"},
        StatedSizeCase{ZipMethod::zstd, 2000, "data shorter than the entry states (2000 bytes)"}));

TEST_F(ZipExtractTest, AnArchiveStatingMoreThanTheCapIsRefusedBeforeAnythingIsWritten) {
  fixture_write(ZipFixture()
                    .file("a.bin", std::string(768 << 10, 'a'), ZipMethod::deflate)
                    .file("b.bin", std::string(768 << 10, 'b'), ZipMethod::deflate));
  // Two 768 KiB entries state 1.5 MiB in total against a 1 MiB cap, and the message shows that
  // total as 2 MB. The refusal comes from the stated sizes, before anything is written.
  auto result = extract_zip(archive, destination, nullptr, {}, {.max_total_bytes = 1 << 20});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "File zip quá lớn để giải nén: 2 MB sau khi giải nén, tối đa 1 MB");
  EXPECT_THAT(tree(destination), ::testing::IsEmpty());
}

// A small disk of the test's own: a bomb, a bomb that states its size, a model with one
// flipped byte and more small files than the disk has room for. Each fails and leaves the disk
// as it was: the file that was there, and all the space that was free.
TEST_F(ZipExtractTest, OnASmallDiskAFailedUnpackingLeavesTheDiskAsItWas) {
  // 48 MiB of zeros deflate to a small archive but cannot fit on the 4 MiB disk.
  const std::string zeros(48 << 20, '\0');
  const std::string config = R"({"architectures": ["VoiceModel"], "hidden_size": 768})";
  const std::string weights = noise(256 << 10, 3);
  ZipFixture many;
  for (int i = 0; i < 3000; ++i) many.file("small/" + std::to_string(i) + ".txt", "x");
  const std::string model = ZipFixture()
                                .folder("01_Model/")
                                .folder("01_Model/Sorelvian_Voice_Model/")
                                .file("01_Model/Sorelvian_Voice_Model/config.json", config)
                                .file("01_Model/Sorelvian_Voice_Model/model.safetensors", weights)
                                .bytes();
  std::string flipped = model;
  // Flips one bit ten bytes into a slice 1000 bytes into the stored weights, so the archive still
  // reads but its CRC check fails.
  flipped[model.find(weights.substr(1000, 64)) + 10] ^= 0x01;
  // The bomb that states a false size fails while writing, and the honest one is refused by the
  // free-space check before writing; {disk} stands for the disk's path.
  const std::pair<std::string, std::string> cases[] = {
      {ZipFixture().file("zeros.bin", zeros, ZipMethod::deflate).stating(10).bytes(),
       "Không thể ghi file giải nén: data longer than the entry states (10 bytes)"},
      {ZipFixture().file("zeros.bin", zeros, ZipMethod::deflate).bytes(),
       "Không đủ dung lượng trống để giải nén: cần 48 MB, {disk} chỉ còn 4 MB"},
      {flipped, "Không thể ghi file giải nén: CRC error"},
      {many.bytes(), "Không thể ghi file giải nén: No space left on device"},
  };
  const fs::path disk = sandbox / "disk";
  fs::create_directories(disk);
  std::vector<std::string> archives;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    archives.push_back((home.root() / ("case" + std::to_string(i) + ".zip")).string());
    write_file(archives.back(), cases[i].first);
  }
  // Each case reports its failure (its path and an entry's own path cut away), whether the
  // model counts as installed, what is left and the free space compared with before.
  auto report = testing::run_on_private_tmpfs(disk, 4 << 20, [&] {
    // Written inside the child, on the tmpfs, so every case must leave it as it was.
    write_file(disk / "kept.txt", "there before");
    std::string text;
    for (const auto& archive : archives) {
      // Free space is taken before each case, to show that a failure gives back every byte it
      // used.
      const auto before = fs::space(disk).available;
      auto result = extract_zip(archive, disk, nullptr);
      std::string failure = result ? "no failure" : result.error();
      // The entry that found the disk full varies; the disk's own path is shown as {disk}.
      failure = std::regex_replace(failure, std::regex(disk.string() + "/[^:]*: "), "");
      failure = std::regex_replace(failure, std::regex(disk.string()), "{disk}");
      std::string left;
      for (const auto& name : tree(disk)) left += name + " ";
      text += failure + " | base model " + (base_model_installed(disk) ? "installed" : "absent") +
              " | " + left + "| " +
              (fs::space(disk).available == before ? "space kept" : "space lost") + "\n";
    }
    return text;
  });
  // run_on_private_tmpfs's set-up failure text starts with "no private tmpfs"; where namespaces
  // are not allowed the test skips instead of failing.
  if (!report && report.error().starts_with("no private tmpfs")) GTEST_SKIP() << report.error();
  ASSERT_TRUE(report) << report.error();
  std::string expected;
  // Every case must name its own failure, leave no base model behind, keep only kept.txt and give
  // back all the space it used.
  for (const auto& [bytes, message] : cases)
    expected += message + " | base model absent | kept.txt | space kept\n";
  EXPECT_EQ(*report, expected);
}

TEST_F(ZipExtractTest, UnreadableArchivesFailBeforeAnythingIsWritten) {
  auto missing = extract_zip(home.root() / "missing.zip", destination, nullptr);
  EXPECT_EQ(missing.error(), "Không thể mở file zip: No such file or directory");
  // Text that is not a zip and an empty file are both refused as not a zip archive.
  for (const std::string& bytes : {std::string("this is no zip archive at all"), std::string()}) {
    write_file(archive, bytes);
    auto garbage = extract_zip(archive, destination, nullptr);
    EXPECT_EQ(garbage.error(), "Không thể đọc file zip: Not a zip archive");
  }
  // None of these failures creates the destination folder.
  EXPECT_FALSE(fs::exists(destination));
}

// Damages the first byte of an entry's data, found by its contents.
std::string damaged(std::string bytes, const std::string& data) {
  auto at = bytes.find(data);
  // XOR with 0x55 always changes the byte; the data must be present in bytes.
  bytes[at] = char(bytes[at] ^ 0x55);
  return bytes;
}

TEST_F(ZipExtractTest, CorruptDataFailsTheCopyOfThatEntry) {
  const std::string text = "some text that is long enough to be found again in the archive";
  // A stored entry holds the text verbatim, so damaging it changes the data but not the CRC in the
  // header.
  write_file(archive, damaged(ZipFixture().file("a.txt", text).bytes(), text));
  auto stored = extract_zip(archive, destination, nullptr);
  EXPECT_EQ(stored.error(), "Không thể ghi file giải nén: CRC error");

  std::string packed = ZipFixture().file("a.txt", text, ZipMethod::zstd).bytes();
  // The zstd frame's last bytes carry the literal text; damage one of them.
  auto at = packed.find("found again");
  ASSERT_NE(at, std::string::npos);
  // Changing 'f' to 'F' leaves the frame well formed, so only the CRC check catches it.
  packed[at] = 'F';
  write_file(archive, packed);
  auto zstd = extract_zip(archive, destination, nullptr);
  EXPECT_EQ(zstd.error(), "Không thể ghi file giải nén: CRC error");
}

// What a folder holds, to compare two unpackings: each path with its mode and its contents
// or link target.
std::vector<std::string> snapshot(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& name : tree(folder)) {
    const fs::path path = folder / name;
    // permissions_of uses lstat, so a link's line shows the link's own mode.
    std::string line = name + " " + std::to_string(permissions_of(path));
    if (fs::is_symlink(path))
      line += " -> " + fs::read_symlink(path).string();
    else if (fs::is_regular_file(path))
      line += " " + read_file(path);
    out.push_back(std::move(line));
  }
  return out;
}

// Many entries of every method and size, in nested folders, some named twice (the later one
// wins), folders that come after their files, links and modes.
ZipFixture mixed_archive() {
  const ZipMethod methods[] = {ZipMethod::stored, ZipMethod::deflate, ZipMethod::bzip2,
                               ZipMethod::zstd};
  ZipFixture fixture;
  for (unsigned i = 0; i < 400; ++i) {
    // Folders cycle through the 21 combinations of i % 7 and i % 3.
    const std::string folder = "lib/" + std::to_string(i % 7) + "/" + std::to_string(i % 3) + "/";
    // Every 50th entry is 300 KiB plus i, large enough to be read in pieces; the rest are under
    // 5000 bytes.
    const std::size_t size = i % 50 == 0 ? 300 * 1024 + i : (i * 37) % 5000;
    // Modes cycle through 0755, 0600 and 0644 by i % 5.
    const std::uint32_t mode = i % 5 == 0 ? 0100755 : i % 5 == 1 ? 0100600 : 0100644;
    fixture.file(folder + "f" + std::to_string(i % 150) + ".bin", noise(size, i), methods[i % 4],
                 mode);
    // Ten links, at i = 0, 40, ..., 360.
    if (i % 40 == 0) fixture.symlink(folder + "link" + std::to_string(i), "f0.bin");
    // Seven folder entries with mode 0750, at i = 0, 60, ..., 360, each after at least one file
    // already placed in that folder.
    if (i % 60 == 0) fixture.file(folder, "", ZipMethod::stored, 040750);
  }
  return fixture;
}

// The workers finish entries in any order; the outcome is that of unpacking them one by one.
TEST_F(ZipExtractTest, UnpackingOnManyThreadsGivesWhatOneThreadGives) {
  mixed_archive().write(archive);
  std::vector<ExtractProgress> serial_events, parallel_events;
  auto record = [](std::vector<ExtractProgress>& into) {
    return [&into](const ExtractProgress& progress) { into.push_back(progress); };
  };
  // A single thread handles entries in archive order and serves as the reference.
  auto serial = extract_zip(archive, sandbox / "serial", record(serial_events), {}, {.threads = 1});
  ASSERT_TRUE(serial) << serial.error();
  auto parallel =
      extract_zip(archive, sandbox / "parallel", record(parallel_events), {}, {.threads = 8});
  ASSERT_TRUE(parallel) << parallel.error();
  EXPECT_EQ(parallel->unpacked, serial->unpacked);
  const auto serial_state = snapshot(sandbox / "serial");
  EXPECT_GT(serial_state.size(), 150u);
  // Same paths, modes, contents and link targets, whichever thread wrote each entry.
  EXPECT_EQ(snapshot(sandbox / "parallel"), serial_state);
  ASSERT_EQ(parallel_events.size(), serial_events.size());
  // Events must match in order too, so the parallel run reports in entry order, not in the order
  // entries finish.
  for (std::size_t i = 0; i < serial_events.size(); ++i) {
    EXPECT_EQ(parallel_events[i].current_file, serial_events[i].current_file);
    EXPECT_EQ(parallel_events[i].percent, serial_events[i].percent);
  }

  // Two damaged entries: the first of them counts, the reports stop before it, and nothing of
  // the archive lands.
  std::string bytes = mixed_archive().bytes();
  for (unsigned seed : {200u, 300u}) {
    // i = 200 and 300 are large entries (i % 50 == 0) stored without compression (i % 4 == 0), so
    // their noise appears in the archive verbatim.
    const std::string data = noise(300 * 1024 + seed, seed);  // a stored entry (seed % 4 == 0)
    // Flipping bit 0x20 a hundred bytes in breaks the CRC of those two entries only.
    bytes[bytes.find(data.substr(0, 64)) + 100] ^= 0x20;
  }
  write_file(archive, bytes);
  serial_events.clear();
  parallel_events.clear();
  serial =
      extract_zip(archive, sandbox / "serial-damaged", record(serial_events), {}, {.threads = 1});
  parallel = extract_zip(archive, sandbox / "parallel-damaged", record(parallel_events), {},
                         {.threads = 8});
  ASSERT_FALSE(serial);
  ASSERT_FALSE(parallel);
  // Both runs blame the same entry, the earlier of the two, whichever thread reached which entry
  // first.
  EXPECT_EQ(parallel.error(), serial.error());
  EXPECT_THAT(tree(sandbox / "serial-damaged"), ::testing::IsEmpty());
  EXPECT_THAT(tree(sandbox / "parallel-damaged"), ::testing::IsEmpty());
  ASSERT_EQ(parallel_events.size(), serial_events.size());
  for (std::size_t i = 0; i < serial_events.size(); ++i)
    EXPECT_EQ(parallel_events[i].current_file, serial_events[i].current_file);
  ASSERT_FALSE(serial_events.empty());
  // The first damaged entry, i = 200, sits at index 209 of 417, with 200 files, 5 links and 4
  // folders before it. The last report before it is index 200: 201/417 × 100 = 48.
  EXPECT_LT(serial_events.back().percent, 50u);
}

struct PlaceCase {
  const char* existing;  // a file already in the destination
  const char* entry;
  bool folder;
  const char* message;
};

void PrintTo(const PlaceCase& place, std::ostream* out) {
  *out << place.entry << " over " << place.existing;
}

class ZipExtractPlace : public ZipExtractTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ZipExtractPlace, AnOccupiedPlaceFailsWithItsStage) {
  const auto& place = GetParam();
  // An existing name ending in a slash is made as a folder, otherwise as a file.
  if (std::string(place.existing).ends_with("/"))
    fs::create_directories(destination / place.existing);
  else
    write_file(destination / place.existing, "in the way");
  ZipFixture fixture;
  if (place.folder)
    fixture.folder(place.entry);
  else
    fixture.file(place.entry, "x");
  auto result = unpack(fixture);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith(place.message));
  // The single entry fails before its progress event is sent, so nothing is reported.
  EXPECT_THAT(reported(), ::testing::IsEmpty());
}

// A folder entry over a file fails creating the folder. A file below a file fails creating its
// parent. A file over a folder fails creating the file.
INSTANTIATE_TEST_SUITE_P(
    Stages, ZipExtractPlace,
    ::testing::Values(PlaceCase{"python", "python/", true, "Không thể tạo thư mục giải nén: "},
                      PlaceCase{"python", "python/Lib/os.py", false,
                                "Không thể tạo thư mục cha giải nén: "},
                      PlaceCase{"python/", "python", false, "Không thể tạo file giải nén: "}));

}  // namespace
}  // namespace sorelvian
