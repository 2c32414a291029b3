// The updater end to end without a window: a manifest and an artefact served from 127.0.0.1,
// a key pair made here, and an install folder of the test's own.
#include "updater/updater.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive_server.h"
#include "eventually.h"
#include "minisign_signer.h"
#include "percent_encoding.h"
#include "shell/updater_plugin.h"
#include "support/base64.h"
#include "temp_home.h"
#include "test_app.h"
#include "zip_fixture.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveServer;
using testing::MinisignSigner;
using testing::percent_encode;
using testing::read_file;
using testing::TempHome;
using testing::tree_of;
using testing::write_file;
using testing::ZipFixture;
using testing::ZipMethod;

// Unix mode words for a regular file: the program's carries the execute bits so the extracted
// program can be run by path, while other entries are readable by all and writable only by their
// owner.
constexpr std::uint32_t kProgramMode = 0100755;
constexpr std::uint32_t kFileMode = 0100644;

// The script only prints its version, so running the installed program tells which release is in
// place.
std::string program_script(const std::string& version) {
  return "#!/bin/sh\necho " + version + "\n";
}

// Mixes deflated and stored entries and an explicit folder entry, so an install must handle both
// compression methods; resources/voices/vi.json does not exist in the old install, so its presence
// proves new files are added.
std::string new_version_archive() {
  return ZipFixture()
      .file("sorelvian", program_script("1.3.1"), ZipMethod::deflate, kProgramMode)
      .folder("resources/")
      .file("resources/server.py", "print('1.3.1')\n", ZipMethod::deflate, kFileMode)
      .file("resources/voices/vi.json", "{}", ZipMethod::stored, kFileMode)
      .bytes();
}

// What the program in an install folder prints when it runs.
std::string run_program(const fs::path& folder) {
  // popen runs the program through the shell; if it cannot start, the empty result fails any
  // version comparison.
  std::string command = (folder / "sorelvian").string();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string output;
  char buffer[256];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

// Records the download observer's calls as a short log: a run of progress calls collapses into one
// "Progress" entry, while received still sums every chunk length, so the log stays the same
// however the body is split.
struct Events {
  std::vector<std::string> seen;
  std::uint64_t received = 0;

  DownloadObserver observer() {
    // The started callback may get no length; "none" then stands in the log where the byte count
    // would be.
    return {[this](std::optional<std::uint64_t> length) {
              seen.push_back("Started " + (length ? std::to_string(*length) : "none"));
            },
            [this](std::size_t length) {
              received += length;
              if (seen.back() != "Progress") seen.push_back("Progress");
            },
            [this] { seen.push_back("Finished"); }};
  }
};

// SetUp lays out a 1.3.0 install, snapshots its tree, builds the 1.3.1 archive and puts it in the
// folder the local server serves.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(install_ / "sorelvian", program_script("1.3.0"));
    // Without the execute permission run_program could not start the old program.
    fs::permissions(install_ / "sorelvian", fs::perms(0755));
    write_file(install_ / "resources/server.py", "print('1.3.0')\n");
    // The snapshot that expect_nothing_installed compares against after each refused update.
    old_tree_ = tree_of(install_);
    artefact_ = new_version_archive();
    write_file(served_ / "update.zip", artefact_);
  }

  // The manifest offering version with the artefact's signature (or the one given) at url.
  void serve_manifest(const std::string& version, const std::string& url,
                      const std::string& signature) {
    // The signature is base64 of the whole signature text, as a manifest carries it, under the
    // linux-x86_64 platform key.
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Giọng đọc mới"},
        {"pub_date", "2026-12-16T12:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64_encode(signature)}}}}}};
    write_file(served_ / "update.json", manifest.dump());
  }

  UpdaterSettings settings() const {
    // Endpoint list, configured public key and running version 1.3.0, in that order.
    return {{server_.url("update.json")}, signer_.configured_key(), "1.3.0"};
  }
  InstallTarget target() const { return {install_, "sorelvian"}; }

  // Checks and, when offered, downloads and installs.
  Result<void> update(const UpdaterSettings& settings, Events& events) {
    // A failed check is returned unchanged; a successful check with no offer becomes a failure
    // too, so a case that expects a refusal cannot pass merely because nothing was offered.
    auto offer = check_update(client_, settings);
    if (!offer) return offer.failure();
    if (!*offer) return fail("no update");
    return download_and_install_update(client_, settings, **offer, target(), events.observer());
  }

  // Nothing of a refused update may remain: the old install as it was, nothing beside it,
  // nothing in the temporary folder.
  void expect_nothing_installed() {
    EXPECT_EQ(tree_of(install_), old_tree_);
    // The parent's tree holds just one entry more than the install's own, so nothing else was left
    // beside the install folder.
    EXPECT_EQ(tree_of(install_.parent_path()).size(), old_tree_.size() + 1);
    EXPECT_TRUE(fs::is_empty(home_.root() / "tmp"));
    EXPECT_EQ(run_program(install_), "1.3.0\n");
  }

  // Declaration order matters: served_ and install_ are built from home_, and server_ from
  // served_, and members initialise in this order.
  TempHome home_;
  fs::path served_ = home_.root() / "served";
  fs::path install_ = home_.root() / "opt" / "sorelvian";
  MinisignSigner signer_;
  ArchiveServer server_{served_};
  // The test assumes the client is created; the result is dereferenced without a check.
  HttpClient client_ = *HttpClient::create();
  std::vector<std::string> old_tree_;
  std::string artefact_;
};

TEST_F(Updater, FindsDownloadsAndInstallsANewerSignedVersion) {
  // The manifest offers 1.3.1 with a valid signature over the exact served bytes.
  serve_manifest("1.3.1", server_.url("update.zip"), signer_.sign(artefact_));
  auto offer = check_update(client_, settings());
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "1.3.1");
  EXPECT_EQ((*offer)->notes, "Giọng đọc mới");

  Events events;
  auto installed =
      download_and_install_update(client_, settings(), **offer, target(), events.observer());
  ASSERT_TRUE(installed) << installed.error();
  // One Started with the artefact's exact size, one collapsed Progress and one Finished; any other
  // order or extra event fails.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"Started " + std::to_string(artefact_.size()),
                                                   "Progress", "Finished"}));
  EXPECT_EQ(events.received, artefact_.size());

  EXPECT_EQ(run_program(install_), "1.3.1\n");
  EXPECT_EQ(read_file(install_ / "resources/server.py"), "print('1.3.1')\n");
  EXPECT_EQ(read_file(install_ / "resources/voices/vi.json"), "{}");
  // The old version is gone, from beside the install and from the temporary folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_.parent_path()), {}), 1);
  EXPECT_TRUE(fs::is_empty(home_.root() / "tmp"));
}

TEST_F(Updater, AnEqualOrOlderVersionIsNoUpdate) {
  // Both an equal and an older manifest version must yield a successful check with no offer rather
  // than an error.
  for (const char* version : {"1.3.0", "1.2.9"}) {
    serve_manifest(version, server_.url("update.zip"), signer_.sign(artefact_));
    auto offer = check_update(client_, settings());
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(*offer) << version;
  }
  expect_nothing_installed();
}

TEST_F(Updater, RefusesWhatIsNotSignedByTheKeyOrNotWhole) {
  // The impostor signs under the real key's id, so the key-id check passes and only content
  // verification can refuse it, unlike the other_id case, which is refused on the id alone.
  MinisignSigner impostor(signer_.key_id());
  const MinisignKeyId other_id{8, 7, 6, 5, 4, 3, 2, 1};
  std::string flipped = artefact_;
  // Flipping one bit in the middle byte leaves the archive's size unchanged while breaking the
  // signature over its contents.
  flipped[flipped.size() / 2] ^= 0x20;
  write_file(served_ / "flipped.zip", flipped);
  std::string tampered_comment = signer_.sign(artefact_);
  // "timestamp:" has ten characters, so offset 12 is the third character of its value; flipping a
  // bit there changes the trusted comment but not the signature over the file.
  tampered_comment[tampered_comment.find("timestamp:") + 12] ^= 1;

  struct Case {
    const char* name;
    std::string url;
    std::string signature;
    std::uint64_t limit;
    const char* error;
  };
  // Limits of size - 1 put the artefact exactly one byte over the allowed size.
  const std::uint64_t size = artefact_.size();
  const Case cases[] = {
      {"a signature by another key", server_.url("update.zip"), impostor.sign(artefact_),
       kDefaultMaxUpdateBytes, "the update's signature does not match its contents"},
      {"a wrong key id", server_.url("update.zip"),
       signer_.sign(artefact_, true, "timestamp:1", &other_id), kDefaultMaxUpdateBytes,
       "the update was signed with another key"},
      {"a flipped byte in the artefact", server_.url("flipped.zip"), signer_.sign(artefact_),
       kDefaultMaxUpdateBytes, "the update's signature does not match its contents"},
      {"a flipped byte in the trusted comment", server_.url("update.zip"), tampered_comment,
       kDefaultMaxUpdateBytes, "the update's trusted comment does not match its signature"},
      {"a truncated download", server_.url("update.zip", "cut=100"), signer_.sign(artefact_),
       kDefaultMaxUpdateBytes, "the update could not be downloaded: "},
      {"a stated length above the limit", server_.url("update.zip"), signer_.sign(artefact_),
       size - 1, "the update is larger than allowed"},
      {"an unstated length that grows above the limit", server_.url("update.zip", "length=none"),
       signer_.sign(artefact_), size - 1, "the update is larger than allowed"},
      {"an artefact over plain http to another host", "http://localhost:1/update.zip",
       signer_.sign(artefact_), kDefaultMaxUpdateBytes,
       "the update must come over https (plain http only from 127.0.0.1)"},
  };
  // Every case runs against the same fixture, so checking for leftovers after each also shows that
  // one refusal leaves nothing behind that could affect the next.
  for (const auto& c : cases) {
    serve_manifest("1.3.1", c.url, c.signature);
    UpdaterSettings limited = settings();
    limited.max_download_bytes = c.limit;
    Events events;
    auto updated = update(limited, events);
    ASSERT_FALSE(updated) << c.name;
    // A substring match, because a download failure appends its cause after "could not be
    // downloaded: ".
    EXPECT_NE(updated.error().find(c.error), std::string::npos)
        << c.name << ": " << updated.error();
    expect_nothing_installed();
  }
}

// The manifest is not signed: the version that counts is the one signed into the trusted
// comment, so a genuine old release offered under a newer number does not install.
TEST_F(Updater, TakesTheVersionFromTheSignatureNotTheManifest) {
  struct Case {
    const char* name;
    const char* manifest_version;
    const char* trusted_comment;
    const char* running_version;
    const char* error;
  };
  const Case cases[] = {
      {"an old release under a newer number", "9.9.9",
       "timestamp:1765000000\tfile:update.zip\tversion:1.2.0", "1.3.0",
       "the update's signature is for version 1.2.0, not the offered 9.9.9"},
      {"a signature without a version", "1.3.1", "timestamp:1765000000\tfile:update.zip", "1.3.0",
       "the update's signature names no version"},
      {"a version only inside another field", "1.3.1", "timestamp:1\tfile:version:1.3.1", "1.3.0",
       "the update's signature names no version"},
      {"another spelling of the offered version", "1.3.1", "timestamp:1\tversion:1.3.1+b1", "1.3.0",
       "the update's signature is for version 1.3.1+b1, not the offered 1.3.1"},
      // Offered while 1.3.0 ran, installed once the program is 1.3.1 itself.
      {"a version no newer than the running one", "1.3.1", "timestamp:1\tversion:1.3.1", "1.3.1",
       "the update's signed version 1.3.1 is not newer than the running version 1.3.1"},
  };
  for (const auto& c : cases) {
    serve_manifest(c.manifest_version, server_.url("update.zip"),
                   signer_.sign(artefact_, true, c.trusted_comment));
    // The check must still offer the update; each refusal has to come from
    // download_and_install_update, which reads the signed version.
    auto offer = check_update(client_, settings());
    ASSERT_TRUE(offer) << c.name << ": " << offer.error();
    ASSERT_TRUE(*offer) << c.name;
    UpdaterSettings running = settings();
    // Only the last case changes the running version, to 1.3.1, so the signed version is no longer
    // newer.
    running.current_version = c.running_version;
    Events events;
    auto installed =
        download_and_install_update(client_, running, **offer, target(), events.observer());
    ASSERT_FALSE(installed) << c.name;
    // Unlike the refusals above, these errors are compared whole, so their version wording is
    // fixed.
    EXPECT_EQ(installed.error(), c.error) << c.name;
    expect_nothing_installed();
  }
}

TEST_F(Updater, FetchesTheManifestOnlyOverHttpsOrFromLoopback) {
  serve_manifest("1.3.1", server_.url("update.zip"), signer_.sign(artefact_));
  // "localhost" by name is refused even though it is loopback: the rule allows plain http only
  // from 127.0.0.1.
  for (const std::string& location :
       {std::string("http://localhost:") + std::to_string(server_.port()) + "/update.json",
        std::string("http://example.org/update.json"), std::string("file:///etc/passwd"),
        // A loopback manifest that sends the updater on to plain http elsewhere.
        server_.url("update.json", "location=http://example.org/update.json")}) {
    UpdaterSettings elsewhere = settings();
    // Replaces the endpoint list, so only the location under test is tried.
    elsewhere.endpoints = {location};
    auto offer = check_update(client_, elsewhere);
    ASSERT_FALSE(offer) << location;
    // Refused before a request, or at the redirection: the same rule either way.
    EXPECT_NE(offer.error().find("plain http only from 127.0.0.1"), std::string::npos)
        << location << ": " << offer.error();
  }
  expect_nothing_installed();
}

TEST_F(Updater, AnInstallKilledBeforeItsSwapLeavesTheOldVersionRunnable) {
  write_file(home_.root() / "update.zip", artefact_);
  // The killed install runs in a child process so that SIGKILL ends only the child and the test
  // can inspect what the child left on disk.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)install_update(home_.root() / "update.zip", target(), [] { ::raise(SIGKILL); });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit with status 0 would mean the callback never ran, so the test insists on death by
  // SIGKILL.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(tree_of(install_), old_tree_);
  EXPECT_EQ(run_program(install_), "1.3.0\n");

  // The next install clears what the stopped one left beside the install folder.
  ASSERT_TRUE(install_update(home_.root() / "update.zip", target()));
  EXPECT_EQ(run_program(install_), "1.3.1\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(install_.parent_path()), {}), 1);
}

TEST_F(Updater, RefusesAnArchiveWithoutTheProgram) {
  write_file(home_.root() / "update.zip",
             ZipFixture().file("resources/server.py", "x", ZipMethod::stored, kFileMode).bytes());
  // The archive holds resources but no file named after the target's program, sorelvian.
  auto installed = install_update(home_.root() / "update.zip", target());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the update holds no program file sorelvian");
  fs::remove(home_.root() / "update.zip");
  expect_nothing_installed();
}

// An entry that would land outside the install folder marks the whole artefact as not the
// release's: none of it installs, not the rest with that entry dropped.
TEST_F(Updater, RefusesASignedArtefactWithAnEntryOutsideTheInstallFolder) {
  // The absolute path lies inside the test's home, so the check afterwards can see whether
  // anything was written there.
  const fs::path absolute = home_.root() / "absolute.txt";
  // Each case adds one hostile entry to an otherwise valid archive that has the program and a
  // resource.
  const std::pair<const char*, std::function<void(ZipFixture&)>> cases[] = {
      {"a climbing name", [](ZipFixture& zip) { zip.file("../x", "x"); }},
      {"a climbing name inside", [](ZipFixture& zip) { zip.file("resources/../../x", "x"); }},
      {"an absolute name", [&](ZipFixture& zip) { zip.file(absolute.string(), "x"); }},
      {"a link pointing out", [](ZipFixture& zip) { zip.symlink("resources/up", "../../.."); }},
  };
  for (const auto& [name, hostile] : cases) {
    ZipFixture zip;
    zip.file("sorelvian", program_script("1.3.1"), ZipMethod::deflate, kProgramMode)
        .file("resources/server.py", "print('1.3.1')\n", ZipMethod::deflate, kFileMode);
    hostile(zip);
    const std::string artefact = zip.bytes();
    write_file(served_ / "hostile.zip", artefact);
    // The hostile archive is correctly signed, so its refusal must come from the entry check and
    // not from signature verification.
    serve_manifest("1.3.1", server_.url("hostile.zip"), signer_.sign(artefact));
    Events events;
    auto updated = update(settings(), events);
    ASSERT_FALSE(updated) << name;
    EXPECT_EQ(updated.error(),
              "the update holds an entry that would land outside the install folder")
        << name;
    expect_nothing_installed();
    // Both climbing names would resolve to this spot beside the install folder.
    EXPECT_FALSE(fs::exists(install_.parent_path() / "x")) << name;
    EXPECT_FALSE(fs::exists(absolute)) << name;
  }
}

TEST_F(Updater, InstallsOnlyIntoAFolderThatHoldsNothingButAnInstall) {
  // Such as the build folder a developer runs the program from.
  write_file(install_ / "CMakeCache.txt", "");
  // Re-snapshotting includes the extra file, so expect_nothing_installed checks that it, too, is
  // left untouched.
  old_tree_ = tree_of(install_);
  write_file(home_.root() / "update.zip", artefact_);
  auto installed = install_update(home_.root() / "update.zip", target());
  ASSERT_FALSE(installed);
  // The error names both the folder and the unexpected file it found there.
  EXPECT_EQ(installed.error(), "the program is not in an install folder of its own (" +
                                   install_.string() +
                                   " also holds CMakeCache.txt); updates install only there");
  fs::remove(home_.root() / "update.zip");
  expect_nothing_installed();
}

TEST_F(Updater, InstallsWhatTheReleaseScriptSigned) {
  // The script and the verifier must agree on every byte of the formats.
  fs::path key = home_.root() / "release.key";
  fs::path public_key = home_.root() / "release.pub";
  fs::path manifest = served_ / "update.json";
  std::string tool = std::string(SORELVIAN_SOURCE_DIR) + "/tools/sign-release.py";
  std::string python = testing::helper_python().string();
  // keygen writes the configured form of the public key to standard output, which is redirected
  // into the file read further down.
  std::string keygen = python + " " + tool + " keygen --secret-key " + key.string() +
                       " --public-key " + public_key.string() + " > " +
                       (home_.root() / "configured").string();
  ASSERT_EQ(std::system(keygen.c_str()), 0) << keygen;
  // sign reads the archive SetUp served and writes the manifest into the served folder with its
  // URL, version and notes.
  std::string sign = python + " " + tool + " sign --secret-key " + key.string() + " --archive " +
                     (served_ / "update.zip").string() + " --version 1.3.1 --url " +
                     server_.url("update.zip") + " --notes 'Bản mới' --manifest " +
                     manifest.string();
  ASSERT_EQ(std::system(sign.c_str()), 0) << sign;
  // The updater takes the signature from the manifest, so the separate signature file beside the
  // archive is not needed.
  fs::remove(served_ / "update.zip.minisig");

  UpdaterSettings released = settings();
  // Uses the key the script printed instead of the test signer's, so a format mismatch between the
  // script and the verifier makes the update fail.
  released.pubkey = read_file(home_.root() / "configured");
  released.pubkey.pop_back();  // the line break after the printed key
  Events events;
  auto updated = update(released, events);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(run_program(install_), "1.3.1\n");
}

TEST(UpdaterPlugin, AnswersTheCheckAndSendsTheDownloadToThePageInOrder) {
  testing::TestApp test;
  fs::path root = test.home().root();
  fs::path install = root / "opt" / "sorelvian";
  write_file(install / "sorelvian", program_script("1.3.0"));
  std::string artefact = new_version_archive();
  write_file(root / "served" / "update.zip", artefact);
  MinisignSigner signer;
  ArchiveServer server(root / "served");
  // The body stops after 100 bytes until this file is there: the rest can never come in the
  // same piece as the first.
  const fs::path release = root / "release";
  nlohmann::json manifest = {
      {"version", "1.3.1"},
      {"notes", "Ghi chú"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.url("update.zip", "split=100&until=" + percent_encode(release.string()))},
          {"signature", base64_encode(signer.sign(artefact))}}}}}};
  write_file(root / "served" / "update.json", manifest.dump());

  // The plugin gets the same settings and install target shape as the fixture tests, here built
  // around the TestApp's home.
  UpdaterPlugin plugin(
      test.app(), UpdaterSettings{{server.url("update.json")}, signer.configured_key(), "1.3.0"},
      InstallTarget{install, "sorelvian"});
  // Runs a command on the app's main thread and blocks the calling thread until it is answered.
  auto call = [&](const std::string& name, nlohmann::json args) {
    // Shared ownership lets the responder keep the promise alive for as long as the plugin holds
    // it, since a download answers only after the posted task has finished.
    auto answer = std::make_shared<std::promise<CommandReply>>();
    test.app().post_to_main([&, name, args, answer] {
      Responder respond = [answer](CommandReply reply) { answer->set_value(std::move(reply)); };
      // An unknown operation name still settles the promise, so the waiting caller cannot hang.
      if (!plugin.run(name, args, respond)) answer->set_value(fail("no such operation"));
    });
    return answer->get_future().get();
  };

  auto found = call("check", nlohmann::json::object());
  ASSERT_TRUE(found) << found.error();
  // The check answers with rid 1; date is null because this manifest has no pub_date.
  EXPECT_EQ(found->dump(),
            R"({"rid":1,"version":"1.3.1","currentVersion":"1.3.0","body":"Ghi chú","date":null})");

  // A rid that no check returned is refused before any download starts.
  auto unknown = call("download_and_install", {{"rid", 2}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "no update was found under rid 2");

  auto sent_so_far = [&] {
    std::vector<std::string> sent;
    for (const auto& event : test.events())
      if (event.name == kUpdaterDownloadEvent) sent.push_back(event.text);
    return sent;
  };
  // Run on another thread, because the download blocks until the release file appears and this
  // thread must write it.
  auto installing = std::async(std::launch::async, [&] {
    return call("download_and_install", {{"rid", 1}});
  });
  // Started, and the first piece.
  ASSERT_TRUE(testing::eventually([&] { return sent_so_far().size() >= 2; }));
  write_file(release, "");
  auto installed = installing.get();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(run_program(install), "1.3.1\n");

  auto sent = sent_so_far();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), R"({"rid":1,"event":"Started","data":{"contentLength":)" +
                              std::to_string(artefact.size()) + "}}");
  EXPECT_EQ(sent.back(), R"({"rid":1,"event":"Finished"})");
  // The body came in two pieces at least; every chunk between is one event, with its length.
  const std::string progress = R"({"rid":1,"event":"Progress","data":{"chunkLength":)";
  std::uint64_t received = 0;
  // Every event between the first and the last must be a Progress; stoull reads the leading digits
  // and stops at the closing braces.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    ASSERT_EQ(sent[i].substr(0, progress.size()), progress) << sent[i];
    received += std::stoull(sent[i].substr(progress.size()));
  }
  // At least two Progress events, showing the held-back body arrived in separate pieces and each
  // piece was reported separately.
  EXPECT_GE(sent.size(), 4u);
  EXPECT_EQ(received, artefact.size());
}

}  // namespace
}  // namespace sorelvian
