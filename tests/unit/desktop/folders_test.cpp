/*
 * Tests where the documents and downloads folders are resolved: the XDG user-dirs file in the
 * temporary config folder comes first, then the home folder, then the working folder. The
 * documents path gets a Sorelvian subfolder created; the downloads path is only returned. The last
 * test reaches both through the app's command table.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "desktop/folders.h"
#include "temp_home.h"
#include "test_app.h"

namespace sorelvian {
namespace {

using testing::TempHome;
using testing::TestApp;
using testing::write_file;

namespace fs = std::filesystem;

// Writes the user-dirs.dirs file read for XDG folders; $HOME in its values expands to the
// temporary home root, as the expectations show.
void set_user_dirs(const TempHome& home, const std::string& lines) {
  write_file(home.config_dir() / "user-dirs.dirs", lines);
}

// Runs a test body from inside a scratch working folder, and steps back out afterwards.
class InWorkingFolder {
 public:
  // The old working folder is taken before changing it, so the destructor returns there when the
  // test's scope ends and later tests see the original folder.
  explicit InWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::create_directories(folder);
    fs::current_path(folder);
  }
  ~InWorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(DocumentsFolder, IsCreatedInsideTheXdgDocumentsFolder) {
  TempHome home;
  set_user_dirs(home, "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Tài liệu\"\n");
  fs::path expected = home.root() / "Tài liệu" / "Sorelvian";
  EXPECT_EQ(get_sorelvian_documents_dir(), expected.string());
  EXPECT_TRUE(fs::is_directory(expected));
}

TEST(DocumentsFolder, FallsBackToDocumentsInTheHomeFolder) {
  TempHome home;
  EXPECT_EQ(get_sorelvian_documents_dir(), (home.root() / "Documents" / "Sorelvian").string());
  EXPECT_TRUE(fs::is_directory(home.root() / "Documents" / "Sorelvian"));
}

// An existing regular file at the target path is neither replaced nor treated as an error; its
// path is returned as is.
TEST(DocumentsFolder, AFileOfThatNameIsLeftAloneAndReturned) {
  TempHome home;
  fs::path existing = home.root() / "Documents" / "Sorelvian";
  write_file(existing, "not a folder");
  EXPECT_EQ(get_sorelvian_documents_dir(), existing.string());
  EXPECT_TRUE(fs::is_regular_file(existing));
}

TEST(DocumentsFolder, AFailedCreationStillReturnsThePath) {
  TempHome home;
  // Documents is a file, so nothing can be created below it (whoever runs the test).
  write_file(home.root() / "Documents", "");
  EXPECT_EQ(get_sorelvian_documents_dir(), (home.root() / "Documents" / "Sorelvian").string());
  EXPECT_FALSE(fs::exists(home.root() / "Documents" / "Sorelvian"));
}

// With HOME unset and no user-dirs file, the result is the relative ./Sorelvian, created inside
// the working folder set by InWorkingFolder.
TEST(DocumentsFolder, WithoutDocumentsOrHomeIsRelativeToTheWorkingFolder) {
  TempHome home;
  ::unsetenv("HOME");
  InWorkingFolder here(home.root() / "work");
  EXPECT_EQ(get_sorelvian_documents_dir(), "./Sorelvian");
  EXPECT_TRUE(fs::is_directory(home.root() / "work" / "Sorelvian"));
}

TEST(DownloadsFolder, IsTheXdgFolderAndNothingIsCreated) {
  TempHome home;
  set_user_dirs(home, "XDG_DOWNLOAD_DIR=\"$HOME/Tải về\"\n");
  EXPECT_EQ(get_downloads_dir(), (home.root() / "Tải về").string());
  EXPECT_FALSE(fs::exists(home.root() / "Tải về"));
}

TEST(DownloadsFolder, FallsBackToTheHomeFolderAndThenToTheWorkingFolder) {
  TempHome home;
  EXPECT_EQ(get_downloads_dir(), (home.root() / "Downloads").string());
  EXPECT_FALSE(fs::exists(home.root() / "Downloads"));
  ::unsetenv("HOME");
  EXPECT_EQ(get_downloads_dir(), ".");
}

// Bytes 0xE1 and 0xFF are not valid UTF-8 here, so each becomes U+FFFD, whose UTF-8 encoding is EF
// BF BD.
TEST(DownloadsFolder, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  TempHome home;
  set_user_dirs(home, "XDG_DOWNLOAD_DIR=\"/srv/t\xe1i-v\xff\"\n");
  EXPECT_EQ(get_downloads_dir(), "/srv/t\xEF\xBF\xBDi-v\xEF\xBF\xBD");
}

TEST(FolderCommands, AnswerWithTheFolderTexts) {
  TestApp app;
  auto documents = app.invoke("get_sorelvian_documents_dir");
  ASSERT_TRUE(documents) << documents.error();
  EXPECT_EQ(*documents, (app.home().root() / "Documents" / "Sorelvian").string());
  auto downloads = app.invoke("get_downloads_dir");
  ASSERT_TRUE(downloads) << downloads.error();
  EXPECT_EQ(*downloads, (app.home().root() / "Downloads").string());
}

}  // namespace
}  // namespace sorelvian
