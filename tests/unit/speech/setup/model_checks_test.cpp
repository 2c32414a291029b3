/*
 * Tests how the speech setup finds local dependencies: model_roots lists the folders searched,
 * check_local_dependencies reports whether a Python runtime, the base voice model and the
 * text-normalisation model exist under any of them, and to_json writes that report as an ordered
 * eight-field record. check_voice_model_installed answers for one voice by its type. Each test
 * lays files into a ServerTree inside a TempHome, so the roots under the temporary home are under
 * the test's control while the program's ancestors reach into the machine. The last test goes
 * through the TestApp command table.
 */
#include "speech/setup/model_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "server_tree.h"
#include "test_app.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ServerTree;
using testing::TempHome;
using testing::TestApp;
using testing::write_file;

class ModelChecksTest : public ::testing::Test {
 protected:
  // Removed before each test so the runtime check sees only what the test itself places, whatever
  // the shell running the tests had set.
  void SetUp() override { ::unsetenv("QUELTO_PYTHON"); }

  TempHome home;
  // Declared after home, and members are built in declaration order, so the tree goes under an
  // existing root; program_folder likewise needs tree built first.
  ServerTree tree{home.root() / "tree"};
  // A model root other than local data; the helpers put models and voices here to show more than
  // one root is searched.
  fs::path program_folder = tree.program().parent_path();

  // Lays out what counts as the text-normalisation model: config.json together with a one-shard
  // safetensors file; the config alone is not enough.
  void add_text_norm_model(const fs::path& root) {
    auto folder = root / "01_Model" / "text_nor_model";
    write_file(folder / "config.json", "{}");
    write_file(folder / "model.safetensors-00001-of-00001.safetensors", "");
  }
  // Creates only an empty folder 01_Model/<parent>/<id>; the voice cases show the folder existing
  // is all the check looks at.
  void add_voice(const fs::path& root, const std::string& parent, const std::string& id) {
    fs::create_directories(root / "01_Model" / parent / id);
  }
};

// Local data comes first, then the server folder, then resources, followed by each program
// ancestor in the order program_ancestors yields.
TEST_F(ModelChecksTest, TheRootsInTheirOrder) {
  tree.with_server();
  auto roots = model_roots(tree.origin());
  std::vector<fs::path> expected = {tree.local_data(), tree.server_dir(), tree.resources()};
  for (const auto& step : program_ancestors(tree.program())) expected.push_back(step);
  EXPECT_EQ(roots, expected);
}

TEST_F(ModelChecksTest, UnknownFoldersBecomeTheWorkingFolderOrAreLeftOut) {
  // With neither origin folder known, exactly two empty paths remain and no ancestors are added.
  auto roots = model_roots(DiscoveryOrigin{std::nullopt, std::nullopt});
  EXPECT_EQ(roots, (std::vector<fs::path>{"", ""}));

  // An empty root tests relative to the working folder.
  fs::path saved = fs::current_path();
  // The working folder is process-wide, so it is changed only around the check and restored before
  // any expectation runs.
  fs::current_path(home.root());
  ServerTree::add_base_model(home.root());
  auto status = check_local_dependencies(DiscoveryOrigin{std::nullopt, std::nullopt});
  fs::current_path(saved);
  EXPECT_TRUE(status.base_model_ready);
  // app_data_path reports the first root as it stands, here the empty path, not the resolved
  // working folder.
  EXPECT_EQ(status.app_data_path, "");
}

TEST_F(ModelChecksTest, WeightsWithoutTheirConfigurationDoNotCount) {
  tree.with_server();
  for (const auto& root : model_roots(tree.origin())) {
    // The roots above the temporary home belong to the machine.
    if (root.string().rfind(home.root().string(), 0) != 0) continue;
    // The voice model gets weights with no config and the text model a config with no weights, so
    // neither counts as ready.
    write_file(root / "01_Model" / "Sorelvian_Voice_Model" / "model.safetensors", "");
    write_file(root / "01_Model" / "text_nor_model" / "config.json", "{}");
  }
  auto status = check_local_dependencies(tree.origin());
  EXPECT_FALSE(status.base_model_ready);
  EXPECT_FALSE(status.text_nor_model_ready);
}

// Each model is found independently: the base model under local data and the text model under the
// program folder both count.
TEST_F(ModelChecksTest, EachModelMayLieUnderADifferentRoot) {
  ServerTree::add_base_model(tree.local_data());
  add_text_norm_model(program_folder);
  auto status = check_local_dependencies(tree.origin());
  EXPECT_TRUE(status.base_model_ready);
  EXPECT_TRUE(status.text_nor_model_ready);
  EXPECT_EQ(status.app_data_path, tree.local_data().string());
}

TEST_F(ModelChecksTest, AnInterpreterOnDiskOrPython3OnThePathCountsAsTheRuntime) {
  // Only python3 is looked up on the search path: a bare "python" is no runtime here.
  fs::path bin = home.root() / "bin";
  testing::write_script(bin / "python", "exit 0");
  home.use_path(bin);
  EXPECT_FALSE(check_local_dependencies(tree.origin()).python_ready);
  testing::write_script(bin / "python3", "exit 0");
  EXPECT_TRUE(check_local_dependencies(tree.origin()).python_ready);
  // python3 goes before the tree's own interpreter is added, so the last check shows the
  // interpreter on disk counts by itself.
  fs::remove(bin / "python3");
  tree.with_python("exit 0");
  EXPECT_TRUE(check_local_dependencies(tree.origin()).python_ready);
}

// Even with nothing installed the record has eight keys; the three archive URLs end in their zip
// names, the voices one in a slash.
TEST_F(ModelChecksTest, TheRecordCarriesTheDownloadLocationsOfTheArchives) {
  auto record = to_json(check_local_dependencies(tree.origin()));
  EXPECT_EQ(record.size(), 8u);
  auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  EXPECT_TRUE(ends_with(record["download_url_python"], "/python.zip"));
  EXPECT_TRUE(ends_with(record["download_url_model"], "/Sorelvian_Voice_Model.zip"));
  EXPECT_TRUE(ends_with(record["download_url_text_nor"], "/text_nor_model.zip"));
  EXPECT_TRUE(ends_with(record["download_url_voices"], "/"));
  for (const char* key : {"python_ready", "base_model_ready", "text_nor_model_ready"})
    EXPECT_TRUE(record[key].is_boolean()) << key;
  EXPECT_EQ(record["app_data_path"], tree.local_data().string());
}

// The expected keys follow the struct's order, not the alphabet, so to_json keeps insertion order;
// a default nlohmann::json object sorts keys and would print app_data_path first.
TEST(DependencyStatusWriting, KeepsTheRecordsOrder) {
  DependencyStatus status{true,       false,     true,     "/home/an/.local/share/app",
                          "u/python", "u/model", "u/text", "u/voices/"};
  EXPECT_EQ(to_json(status).dump(),
            R"({"python_ready":true,"base_model_ready":false,"text_nor_model_ready":true,)"
            R"("app_data_path":"/home/an/.local/share/app","download_url_python":"u/python",)"
            R"("download_url_model":"u/model","download_url_text_nor":"u/text",)"
            R"("download_url_voices":"u/voices/"})");
}

struct VoiceCase {
  const char* name;
  std::string voice_id;
  std::string voice_type;
  bool base_model;
  std::string voice_parent;  // where a voice folder "v" is placed; empty for none
  bool expected;
};

class VoiceCheckTest : public ModelChecksTest, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(VoiceCheckTest, DefaultTypeMeansTheBaseModel) {
  const auto& c = GetParam();
  if (c.base_model) ServerTree::add_base_model(tree.local_data());
  if (!c.voice_parent.empty()) add_voice(program_folder, c.voice_parent, "v");
  EXPECT_EQ(check_voice_model_installed(tree.origin(), c.voice_id, c.voice_type), c.expected);
}

// Only the exact type "default" checks the base model and ignores the id; "Default", an empty type
// and other types look for the id's folder. An empty id passes with parent Refer_audio because
// Refer_audio/"" names Refer_audio itself, which add_voice created as the parent of v.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceCheckTest,
    ::testing::Values(VoiceCase{"DefaultWithAnyId", "whatever", "default", true, "", true},
                      VoiceCase{"DefaultWithAnEmptyId", "", "default", true, "", true},
                      VoiceCase{"DefaultWithoutTheBaseModel", "v", "default", false,
                                "Sorelvian_Voice_Model/Refer_audio", false},
                      VoiceCase{"CapitalisedDefaultTestsTheVoice", "v", "Default", true, "", false},
                      VoiceCase{"EmptyTypeTestsTheVoice", "v", "", false,
                                "Sorelvian_Voice_Model/Refer_audio", true},
                      VoiceCase{"ReferenceAudioVoice", "v", "premium", false,
                                "Sorelvian_Voice_Model/Refer_audio", true},
                      VoiceCase{"RvcVoiceOnly", "v", "rvc", false, "RVC", true},
                      VoiceCase{"AnotherVoice", "w", "rvc", false, "RVC", false},
                      VoiceCase{"EmptyIdNamesTheReferenceAudioFolder", "", "premium", false,
                                "Sorelvian_Voice_Model/Refer_audio", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's road: the command table takes the arguments and the body answers as JSON.
TEST(ModelCheckCommands, AnswerThroughTheCommandTable) {
  ::unsetenv("QUELTO_PYTHON");
  TestApp app;
  auto status = app.invoke("check_local_dependencies");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["python_ready"], false);
  // app_data_path is the app's data folder joined with its identifier.
  EXPECT_EQ((*status)["app_data_path"], (app.home().data_dir() / app.app().identifier()).string());

  // Arguments use camelCase keys; an unknown voice gets a plain false, not an error.
  auto installed = app.invoke("check_voice_model_installed",
                              {{"voiceId", "no_such_voice"}, {"voiceType", "premium"}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, json(false));

  // Leaving out voiceType fails in the command table with an error naming the key and the command.
  auto refused = app.invoke("check_voice_model_installed", {{"voiceId", "v"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "invalid args `voiceType` for command `check_voice_model_installed`: command "
            "check_voice_model_installed missing required key voiceType");
}

}  // namespace
}  // namespace sorelvian
