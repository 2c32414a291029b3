// The program's own side of the native benchmarks: each mode runs one of the program's costs
// the way the page reaches it (through the command table on the headless shell, in a
// throwaway home) and prints one JSON line with the seconds it took and the peak memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "archive/zip_extract.h"
#include "test_app.h"

namespace sorelvian {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The run's seconds and peak memory, and whatever more a figure reports of its run.
int report(double seconds, json more = json::object()) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  more["seconds"] = seconds;
  more["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
  std::cout << more.dump() << std::endl;
  return 0;
}

int failed(const std::string& what) {
  std::cerr << what << std::endl;
  return 1;
}

bool has_event(const testing::TestApp& app, const std::string& name, const std::string& key,
               const std::string& value) {
  for (const auto& event : app.events())
    if (event.name == name && event.payload.value(key, "") == value) return true;
  return false;
}

// Until the archive is on disk: the unpacking that follows is a figure of its own.
int download(const std::string& url) {
  testing::TestApp app;
  const auto start = Clock::now();
  auto answer =
      app.invoke_async("download_dependency", json{{"url", url}, {"targetName", "python.zip"}});
  while (!has_event(app, "download-progress", "phase", "extracting")) {
    if (answer.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) {
      auto reply = answer.get();
      return failed(reply.ok() ? "the download ended before unpacking" : reply.error());
    }
  }
  const double seconds = seconds_since(start);
  answer.wait();
  return report(seconds);
}

int unpack(const std::string& archive, const std::string& destination) {
  const auto start = Clock::now();
  auto unpacked = extract_zip(archive, destination, [](const ExtractProgress&) {});
  if (!unpacked) return failed(unpacked.error());
  return report(seconds_since(start));
}

// Until the reply is in the shell's hands, as the text that goes to the page.
int scan(const std::string& folder) {
  testing::TestApp app;
  std::promise<CommandReply> answer;
  const auto start = Clock::now();
  app.shell().call(PageCall{"scan_audio_files", json{{"outputDir", folder}},
                            [&answer](CommandReply reply) { answer.set_value(std::move(reply)); }});
  auto reply = answer.get_future().get();
  const double seconds = seconds_since(start);
  if (!reply) return failed(reply.error());
  auto text = json_text_of(*reply);
  std::cerr << (text ? json::parse(*text).size() : reply->size()) << " rows\n";
  return report(seconds);
}

// From the call to the finished audio file, on the reference server started beforehand.
int synthesize(const std::string& text_file, const std::string& format) {
  std::ifstream in(text_file);
  std::stringstream text;
  text << in.rdbuf();
  testing::TestApp app;
  ::setenv("QUELTO_PYTHON", SORELVIAN_TEST_PYTHON, 1);
  if (auto started = app.invoke("start_tts_server"); !started) return failed(started.error());
  const auto ready_by = Clock::now() + std::chrono::seconds(60);
  while (!has_event(app, "tts-lifecycle", "event", "server_ready")) {
    if (Clock::now() > ready_by) return failed("the speech server did not become ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The library the settings name: the command writes only inside it.
  const auto output = app.home().root() / "out";
  std::filesystem::create_directories(output);
  testing::save_output_folder(app, output);
  const auto start = Clock::now();
  auto reply = app.invoke(
      "tts_synthesize",
      json{{"text", text.str()}, {"outputDir", output.string()}, {"outputFormat", format}});
  const double seconds = seconds_since(start);
  if (!reply) return failed(reply.error());
  // The command's own elapsed time ends with the server's stream; the rest is the output step.
  return report(seconds, {{"stream_seconds", reply->value("elapsed_sec", 0.0)}});
}

}  // namespace
}  // namespace sorelvian

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download" && argc == 3) return sorelvian::download(argv[2]);
  if (mode == "unpack" && argc == 4) return sorelvian::unpack(argv[2], argv[3]);
  if (mode == "scan" && argc == 3) return sorelvian::scan(argv[2]);
  if (mode == "synthesize" && argc == 4) return sorelvian::synthesize(argv[2], argv[3]);
  std::cerr << "usage: native_bench download URL | unpack ZIP DEST | scan FOLDER | "
               "synthesize TEXT_FILE FORMAT\n";
  return 2;
}
