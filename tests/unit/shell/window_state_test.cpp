/*
 * Checks that window states survive a write and read through the state file, and that anything
 * unusable in that place reads as an empty map, which the window treats like a first run.
 * write_window_states returns a result that tests true on success and carries an error string on
 * failure. read_window_states has no failure case: it drops a whole file it cannot parse, drops
 * single entries it cannot use, and returns without blocking or reading forever when the path is a
 * FIFO or a device.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include "hostile_files.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

using testing::TempHome;
using testing::write_file;

TEST(WindowStateFile, KeepsEveryKindOfStateOfEveryWindow) {
  TempHome home;
  auto file = home.config_dir() / "com.sorelvian.desktop" / ".window-state.json";
  // The fields run x, y, width, height, maximized, visible, decorated, fullscreen, as the check on
  // "good" below shows. The two entries differ in every field, and one has a negative x, so a
  // field swapped or clamped on the way would make the read-back differ.
  WindowStates states{{"main", {240, 135, 1440, 810, false, true, false, false}},
                      {"other", {-20, 5, 1024, 700, true, false, true, true}}};
  ASSERT_TRUE(write_window_states(file, states));
  EXPECT_EQ(read_window_states(file), states);
}

TEST(WindowStateFile, ADamagedFileOrEntryOpensTheWindowAsOnAFirstRun) {
  TempHome home;
  auto file = home.root() / ".window-state.json";
  // A file that does not exist yet reads as empty rather than as an error.
  EXPECT_TRUE(read_window_states(file).empty());

  // Truncated JSON drops the whole file, not just the broken entry.
  write_file(file, "{\"main\": {\"width\": 14");
  EXPECT_TRUE(read_window_states(file).empty());

  // Damage inside one entry drops only that entry: a string width rejects "main", and a width of 0
  // rejects "empty", while "good" is kept.
  write_file(file, R"({
    "main": {"width": "wide", "height": 810, "x": 0, "y": 0, "maximized": false,
             "visible": true, "decorated": false, "fullscreen": false},
    "empty": {"width": 0, "height": 810, "x": 0, "y": 0, "maximized": false,
              "visible": true, "decorated": false, "fullscreen": false},
    "good": {"width": 1300, "height": 760, "x": 100, "y": 50, "maximized": true,
             "visible": true, "decorated": false, "fullscreen": false}
  })");
  auto states = read_window_states(file);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states["good"], (SavedWindowState{100, 50, 1300, 760, true, true, false, false}));
}

// A folder where the file belongs: the save fails, and leaves nothing of its own beside it.
TEST(WindowStateFile, AFailedSaveLeavesNoPartialFile) {
  TempHome home;
  auto folder = home.config_dir() / "com.sorelvian.desktop";
  // A non-empty folder sits at the file's path, so replacing it with the written file has to fail.
  std::filesystem::create_directories(folder / ".window-state.json" / "keep");
  auto saved = write_window_states(folder / ".window-state.json", {{"main", {0, 0, 1440, 810}}});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("cannot replace ")) << saved.error();
  // Only the folder and its child remain, so no temporary file from the failed write was left
  // beside them.
  const std::vector<std::string> left = {".window-state.json/", ".window-state.json/keep/"};
  EXPECT_EQ(testing::tree_of(folder), left);
}

// Whatever stands where the state file belongs, the window opens, as on a first run.
TEST(WindowStateFile, ANestingBombAFifoOrADeviceIsNoStateAndNoWait) {
  TempHome home;
  auto file = home.root() / ".window-state.json";
  // Deeply nested arrays must be rejected as unusable rather than parsed to any depth.
  write_file(file, "{\"main\": " + testing::nested_arrays() + "}");
  EXPECT_TRUE(read_window_states(file).empty());

  // A link to a device with endless content must not be read without bound.
  testing::link_to_dev_zero(file);
  EXPECT_TRUE(read_window_states(file).empty());

  testing::make_fifo(file);
  // Opening a FIFO with no writer would block, so the helper guards the read and the result must
  // still be empty.
  EXPECT_TRUE(testing::without_waiting_for_a_writer(file, [&] {
                return read_window_states(file);
              }).empty());
}

}  // namespace
}  // namespace sorelvian
