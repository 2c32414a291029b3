#include "speech/server/discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>

#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

// A temporary file system: the program sits at base/app/sorelvian unless a test moves it, and
// PATH names only an empty folder, so the machine's own python3 is not found.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QUELTO_PYTHON");
    home.use_path(home.root() / "no-programs");
  }

  TempHome home;
  fs::path base = home.root() / "base";
  fs::path program = base / "app" / "sorelvian";
  fs::path local = home.root() / "local";

  DiscoveryOrigin origin() const { return {program, local}; }
  void make(const fs::path& path) { write_file(path, ""); }
  void make_server(const fs::path& folder) { make(folder / "04_src" / "server.py"); }
};

TEST_F(DiscoveryTest, ResourcesBesideOrAboveTheProgram) {
  EXPECT_EQ(find_resources_dir(origin()), std::nullopt);

  fs::create_directories(base / "Resources");
  make_server(base / "Resources" / "99_audio_generation");
  EXPECT_EQ(find_resources_dir(origin()), base / "Resources");
  EXPECT_EQ(find_server_dir(origin()), base / "Resources" / "99_audio_generation");

  fs::create_directories(base / "app" / "resources");
  EXPECT_EQ(find_resources_dir(origin()), base / "app" / "resources");
}

TEST_F(DiscoveryTest, AResourcesFileIsNoFolderAndTheLowerCaseSpellingIsTriedToo) {
  make(base / "app" / "resources");
  make(base / "Resources");
  fs::create_directories(base / "resources");
  EXPECT_EQ(find_resources_dir(origin()), base / "resources");
}

TEST_F(DiscoveryTest, TheServerFolderIsFoundByTheWalkWhenTheResourcesLackIt) {
  fs::create_directories(base / "app" / "resources");
  make_server(base / "99_audio_generation");
  EXPECT_EQ(find_server_dir(origin()), base / "99_audio_generation");
}

TEST_F(DiscoveryTest, AServerFolderWithoutTheScriptIsPassedOver) {
  fs::create_directories(base / "app" / "99_audio_generation" / "04_src");
  make(base / "app" / "99_audio_generation" / "04_src" / "other.py");
  make_server(home.root() / "99_audio_generation");
  EXPECT_EQ(find_server_dir(origin()), home.root() / "99_audio_generation");
}

TEST_F(DiscoveryTest, AScriptThatIsAFolderStillCounts) {
  fs::create_directories(base / "app" / "99_audio_generation" / "04_src" / "server.py");
  EXPECT_TRUE(has_server_entry(base / "app" / "99_audio_generation"));
  EXPECT_EQ(find_server_dir(origin()), base / "app" / "99_audio_generation");
}

TEST_F(DiscoveryTest, TheWalkReachesSixFoldersAboveTheProgramFolderButNotSeven) {
  fs::path folder = home.root() / "l7" / "l6" / "l5" / "l4" / "l3" / "l2" / "l1" / "bin";
  program = folder / "sorelvian";
  fs::path six_above = home.root() / "l7" / "l6";
  make_server(six_above.parent_path() / "99_audio_generation");  // seven above
  EXPECT_EQ(find_server_dir(origin()), std::nullopt);
  make_server(six_above / "99_audio_generation");
  EXPECT_EQ(find_server_dir(origin()), six_above / "99_audio_generation");
}

TEST_F(DiscoveryTest, TheWalkEndsAtTheTopOfTheFileSystem) {
  EXPECT_EQ(program_ancestors("/sorelvian"), (std::vector<fs::path>{"/sorelvian", "/"}));
  EXPECT_EQ(program_ancestors("/a/b/c/d/e/f/g/h/i/j").size(), 8u);
  EXPECT_EQ(program_ancestors("/a/b/c/d/e/f/g/h/i/j").back(), "/a/b/c");
}

TEST_F(DiscoveryTest, AnUnknownProgramPathFindsNothingAndFallsBackToBareNames) {
  DiscoveryOrigin unknown{std::nullopt, std::nullopt};
  EXPECT_EQ(find_resources_dir(unknown), std::nullopt);
  EXPECT_EQ(find_server_dir(unknown), std::nullopt);
  EXPECT_EQ(find_python(unknown, base / "server"), fs::path("python3"));
  EXPECT_EQ(find_ffmpeg(unknown), fs::path("ffmpeg"));
  // Deep enough that the walk stays inside the temporary home (the machine's /bin has one).
  program = base / "a" / "b" / "c" / "d" / "e" / "f" / "sorelvian";
  EXPECT_EQ(find_python(origin(), base / "server"), fs::path("python3"));
  EXPECT_EQ(find_ffmpeg(origin()), fs::path("ffmpeg"));
  EXPECT_FALSE(is_python_on_disk("python3"));
}

// Each interpreter candidate wins over every one after it.
TEST_F(DiscoveryTest, InterpreterCandidatesInTheirOrder) {
  fs::path resources = base / "app" / "resources";
  fs::path server = base / "server";
  const std::vector<fs::path> candidates = {
      local / "python" / "python",
      local / "python" / "Scripts" / "python",
      resources / "python" / "python",
      resources / "python" / "Scripts" / "python",
      resources / "python" / "bin" / "python3.11",
      resources / "python" / "bin" / "python3",
      resources / "python" / "bin" / "python",
      server / ".venv" / "Scripts" / "python",
      server / ".venv" / "bin" / "python",
  };
  fs::path named = home.root() / "elsewhere" / "python3";
  make(named);
  ::setenv("QUELTO_PYTHON", named.c_str(), 1);
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    make(*it);
    EXPECT_EQ(find_python(origin(), server), *it);
    EXPECT_TRUE(is_python_on_disk(*it));
  }
  // Without a local data folder its two candidates are skipped.
  EXPECT_EQ(find_python(DiscoveryOrigin{program, std::nullopt}, server), candidates[2]);
}

TEST_F(DiscoveryTest, QueltoPythonCountsOnlyWhenNothingElseIsThereAndItExists) {
  fs::path named = home.root() / "elsewhere" / "python3";
  ::setenv("QUELTO_PYTHON", named.c_str(), 1);
  EXPECT_EQ(find_python(origin(), ""), fs::path("python3"));
  make(named);
  EXPECT_EQ(find_python(origin(), ""), named);
  ::setenv("QUELTO_PYTHON", "\xff\xfe", 1);
  EXPECT_EQ(find_python(origin(), ""), fs::path("python3"));
}

// The last candidate is python3 where the program search would start it from: only a file
// that could be started counts, and then it counts as the runtime being there.
TEST_F(DiscoveryTest, TheBareNameIsLookedUpOnPath) {
  enum class Entry { executable, link_to_executable, not_executable, absent, folder };
  struct Case {
    const char* name;
    Entry entry;
    bool found;
  };
  const Case cases[] = {
      {"an executable file", Entry::executable, true},
      {"a link to an executable file", Entry::link_to_executable, true},
      {"a file without the execute bit", Entry::not_executable, false},
      {"nothing", Entry::absent, false},
      {"a folder named python3", Entry::folder, false},
  };
  for (const auto& c : cases) {
    fs::path folder = home.root() / "path" / c.name;
    fs::path python = folder / "python3";
    fs::create_directories(folder);
    switch (c.entry) {
      case Entry::executable:
        make(python);
        ::chmod(python.c_str(), 0755);
        break;
      case Entry::link_to_executable:
        make(folder / "python3.11");
        ::chmod((folder / "python3.11").c_str(), 0755);
        fs::create_symlink("python3.11", python);
        break;
      case Entry::not_executable:
        make(python);
        break;
      case Entry::absent:
        break;
      case Entry::folder:
        fs::create_directories(python);
        break;
    }
    home.use_path(folder);
    fs::path found = find_python(origin(), "");
    EXPECT_EQ(found, c.found ? python : fs::path("python3")) << c.name;
    EXPECT_EQ(is_python_on_disk(found), c.found) << c.name;
  }
  // A folder further on still counts when the first has no interpreter to start, and every
  // candidate before it wins, QUELTO_PYTHON too.
  fs::path later = home.root() / "path" / "an executable file";
  home.use_path((home.root() / "path" / "a file without the execute bit").string() + ":" +
                later.string());
  EXPECT_EQ(find_python(origin(), ""), later / "python3");
  fs::path named = home.root() / "elsewhere" / "python";
  make(named);
  ::setenv("QUELTO_PYTHON", named.c_str(), 1);
  EXPECT_EQ(find_python(origin(), ""), named);
}

// Relative paths count from the working folder: the virtual environment of an empty server
// folder, a relative QUELTO_PYTHON and an empty PATH entry; the last two are handed on as
// absolute paths because the server runs in a working folder of its own.
TEST_F(DiscoveryTest, RelativeCandidatesCountFromTheWorkingFolder) {
  fs::path saved = fs::current_path();
  fs::create_directories(home.root() / "work");
  fs::current_path(home.root() / "work");
  make(home.root() / "work" / "python3");
  ::chmod((home.root() / "work" / "python3").c_str(), 0755);
  home.use_path("");
  EXPECT_EQ(find_python(origin(), ""), home.root() / "work" / "python3");
  make(home.root() / "work" / "tools" / "py");
  ::setenv("QUELTO_PYTHON", "tools/py", 1);
  EXPECT_EQ(find_python(origin(), ""), home.root() / "work" / "tools" / "py");
  make(home.root() / "work" / ".venv" / "bin" / "python");
  EXPECT_EQ(find_python(origin(), ""), fs::path(".venv") / "bin" / "python");
  fs::current_path(saved);
}

// Each ffmpeg candidate wins over every one after it.
TEST_F(DiscoveryTest, FfmpegCandidatesInTheirOrder) {
  fs::path resources = base / "app" / "resources";
  fs::create_directories(resources);
  const std::vector<fs::path> candidates = {
      resources / "ffmpeg",
      resources / "bin" / "ffmpeg",
      resources / "99_audio_generation" / "bin" / "ffmpeg",
      resources / "ffmpeg" / "bin" / "ffmpeg",
      base / "app" / "ffmpeg",
      base / "app" / "bin" / "ffmpeg",
      base / "app" / "99_audio_generation" / "bin" / "ffmpeg",
      base / "ffmpeg",
      home.root() / "bin" / "ffmpeg",
  };
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    // The first candidate is a file where the fourth needs a folder of the same name.
    if (*it == candidates[0]) fs::remove_all(resources / "ffmpeg");
    make(*it);
    EXPECT_EQ(find_ffmpeg(origin()), *it);
  }
}

// Without the ".exe" ending, the folder resources/ffmpeg must not be taken for the program.
TEST_F(DiscoveryTest, AFolderNamedFfmpegIsNotTheProgram) {
  fs::path resources = base / "app" / "resources";
  make(resources / "ffmpeg" / "bin" / "ffmpeg");
  EXPECT_EQ(find_ffmpeg(origin()), resources / "ffmpeg" / "bin" / "ffmpeg");
}

}  // namespace
}  // namespace sorelvian
