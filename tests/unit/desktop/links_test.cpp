#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "desktop/links.h"
#include "fake_desktop.h"
#include "test_app.h"

namespace sorelvian {
namespace {

using testing::FakeDesktop;
using testing::TempHome;
using testing::TestApp;
using testing::write_file;

namespace fs = std::filesystem;

// A file URI as the file manager expects it: every byte percent-encoded but the letters,
// digits and the marks a path may hold as they are.
std::string file_uri(const fs::path& path) {
  // Percent-encodes each byte outside the letters, digits and listed marks in uppercase hex, so a
  // blank becomes %20 and every byte of a multibyte letter is encoded on its own.
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) ||
        std::string_view("-._~/!$&'()*+,:=@").find(static_cast<char>(c)) != std::string::npos) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      // Four bytes hold the percent sign, two hex digits and the terminator; %% in the format
      // writes one percent sign.
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

class Links : public ::testing::Test {
 protected:
  // The desktop lasts across tests and some tests take the file manager off, so each test starts
  // by putting it back.
  void SetUp() override { desktop().put_file_manager_on_bus(); }
  // Releases any hold so a test that stops midway leaves no handler waiting into the next test.
  void TearDown() override { desktop().release_handler(); }

  static FakeDesktop& desktop() { return FakeDesktop::instance(); }
  bool handler_opened(const std::string& argument) {
    auto opened = desktop().opened();
    return std::find(opened.begin(), opened.end(), argument) != opened.end();
  }

  TempHome home_;
};

struct RefusedCase {
  const char* url;
  const char* failure;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << '"' << c.url << '"';
}

class RefusedLinks : public Links, public ::testing::WithParamInterface<RefusedCase> {};

constexpr const char* kNoScheme =
    "Không mở được liên kết: liên kết không có giao thức; chỉ mở được liên kết http:, https: và "
    "mailto:";

// A refused link must not reach the handler, checked by its absence from everything the handler
// has noted so far.
TEST_P(RefusedLinks, AreNotHandedOver) {
  auto opened = open_url(GetParam().url);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), GetParam().failure);
  EXPECT_FALSE(handler_opened(GetParam().url));
}

// The message quotes the scheme with its colon and original case; text with no colon, or nothing
// before its first colon, gets the no-scheme message. Scheme checks ignore case, as HTTPS: is
// accepted below.
INSTANTIATE_TEST_SUITE_P(
    Schemes, RefusedLinks,
    ::testing::Values(
        RefusedCase{"file:///etc/passwd",
                    "Không mở được liên kết: giao thức \"file:\" không được phép; chỉ mở được "
                    "liên kết http:, https: và mailto:"},
        RefusedCase{"JavaScript:alert(1)",
                    "Không mở được liên kết: giao thức \"JavaScript:\" không được phép; chỉ mở "
                    "được liên kết http:, https: và mailto:"},
        RefusedCase{"C:\\Windows\\System32\\calc.exe",
                    "Không mở được liên kết: giao thức \"C:\" không được phép; chỉ mở được liên "
                    "kết http:, https: và mailto:"},
        RefusedCase{"httpx://127.0.0.1/",
                    "Không mở được liên kết: giao thức \"httpx:\" không được phép; chỉ mở được "
                    "liên kết http:, https: và mailto:"},
        RefusedCase{"/usr/bin/xterm", kNoScheme}, RefusedCase{"127.0.0.1/page", kNoScheme},
        RefusedCase{":http", kNoScheme}, RefusedCase{"", kNoScheme}));

class AcceptedLinks : public Links, public ::testing::WithParamInterface<const char*> {};

// Accepted links reach the handler byte for byte, their percent escapes, query and fragment left
// as written.
TEST_P(AcceptedLinks, ReachTheDefaultHandlerUnchanged) {
  auto opened = open_url(GetParam());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(desktop().wait_until_opened(GetParam()));
  EXPECT_TRUE(handler_opened(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Schemes, AcceptedLinks,
                         ::testing::Values("http://127.0.0.1:9/tai-lieu?id=1&x=%C3%A2#muc-2",
                                           "HTTPS://127.0.0.1:9/", "mailto:lan@example.invalid"));

// With the handler held, open_url has already returned success while nothing is noted yet, so the
// hand-over does not wait for the handler.
TEST_F(Links, OpenUrlReturnsBeforeTheHandlerHasFinished) {
  desktop().hold_handler();
  const std::string url = "https://127.0.0.1:9/held";
  ASSERT_TRUE(open_url(url));
  EXPECT_FALSE(handler_opened(url));
  desktop().release_handler();
  EXPECT_TRUE(desktop().wait_until_opened(url));
}

TEST_F(Links, ShowInFolderRefusesPathsThatCannotBeQueried) {
  // Empty, missing, under a missing folder, and holding a NUL byte all give the same not-found
  // message.
  for (std::string path : {std::string(""), (home_.root() / "missing.wav").string(),
                           (home_.root() / "gone/inside.wav").string(),
                           (home_.root()).string() + std::string("\0x", 2)}) {
    auto shown = show_in_folder(path);
    ASSERT_FALSE(shown) << path;
    EXPECT_EQ(shown.error(), "File không tồn tại");
  }
}

TEST_F(Links, TheFileManagerGetsOneUriForAPathWithBlanks) {
  fs::path file = home_.root() / "Âm thanh" / "bài 1 (mới).wav";
  write_file(file, "RIFF");
  ASSERT_TRUE(show_in_folder(file.string()));
  EXPECT_EQ(desktop().next_show_items(), std::vector<std::string>{file_uri(file)});
}

TEST_F(Links, AFolderIsShownTheSameWay) {
  fs::path folder = home_.root() / "job 2024";
  fs::create_directories(folder);
  // A trailing slash still yields the folder's URI without it.
  ASSERT_TRUE(show_in_folder(folder.string() + "/"));
  EXPECT_EQ(desktop().next_show_items(), std::vector<std::string>{file_uri(folder)});
}

TEST_F(Links, ARelativePathIsShownAsAnAbsoluteOne) {
  write_file(home_.root() / "out" / "a.wav", "RIFF");
  fs::path previous = fs::current_path();
  fs::current_path(home_.root());
  // The .. and . steps are resolved against the working folder at call time, so the folder is
  // restored only after the call.
  auto shown = show_in_folder("out/../out/./a.wav");
  fs::current_path(previous);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(desktop().next_show_items(),
            std::vector<std::string>{file_uri(home_.root() / "out" / "a.wav")});
}

// The window's thread asks and goes on: the file manager is found and asked once the bus
// answers again.
TEST_F(Links, ShowInFolderReturnsBeforeTheBusHasAnswered) {
  fs::path file = home_.root() / "held" / "a.wav";
  write_file(file, "RIFF");
  // While the bus daemon is stopped, show_in_folder must still return; the ShowItems call can only
  // arrive after the thaw.
  desktop().freeze_bus();
  auto shown = show_in_folder(file.string());
  desktop().thaw_bus();
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(desktop().next_show_items(), std::vector<std::string>{file_uri(file)});
}

TEST_F(Links, WithoutAFileManagerTheFolderIsOpenedByTheDefaultHandler) {
  desktop().take_file_manager_off_bus();
  fs::path file = home_.root() / "fallback folder" / "a.wav";
  write_file(file, "RIFF");
  ASSERT_TRUE(show_in_folder(file.string()));
  // GIO hands a local folder to the handler as a path.
  EXPECT_TRUE(desktop().wait_until_opened(file.parent_path().string()));
}

TEST_F(Links, QuickCommandsAnswerThroughTheCommandTable) {
  TestApp app;
  write_file(app.home().root() / "b.wav", "RIFF");
  auto shown = app.invoke("show_in_folder", {{"path", (app.home().root() / "b.wav").string()}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->is_null());
  EXPECT_EQ(desktop().next_show_items(),
            std::vector<std::string>{file_uri(app.home().root() / "b.wav")});

  auto refused = app.invoke("open_url", {{"url", "file:///etc/passwd"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("\"file:\""), std::string::npos);
}

}  // namespace
}  // namespace sorelvian
