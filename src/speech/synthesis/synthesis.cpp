/*
 * Runs one synthesis: it builds the job from the arguments and from a scheduled job folder's
 * stored settings and text, posts it to the speech server, and reads the reply as it streams. A
 * 2xx head creates a SynthesisStreamReader, which records job status through a JobProgressRecorder
 * and forwards each event to the page while nudging the StreamedConversion. Any other status
 * collects the body as error text. Once the exchange ends, the merged path becomes the output
 * file, and the run is marked as making output and then finished. job_folder is shared by
 * reference with run_synthesis, so a failure can still mark the folder once it is known.
 */
#include "speech/synthesis/synthesis.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/shared_state.h"
#include "platform/os_text.h"
#include "platform/unicode_text.h"
#include "speech/jobs/job_progress.h"
#include "speech/jobs/job_runs.h"
#include "speech/server/discovery.h"
#include "speech/synthesis/output_conversion.h"
#include "speech/synthesis/streamed_conversion.h"
#include "speech/synthesis/synthesis_stream.h"
#include "support/http_client.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConnectingText = "Đang kết nối server...";

bool has_job_config(const fs::path& folder) {
  std::error_code error;
  return fs::exists(fs::status(folder / kJobConfigFile, error)) && !error;
}

// The stored value is moved in, leaving stored emptied of its contents; an absent stored value
// keeps the argument, so args.rate 1.2 with no stored rate stays 1.2.
template <class T>
void override_with(std::optional<T>& setting, std::optional<T>& stored) {
  if (stored) setting = std::move(stored);
}

// The arguments, overridden by a scheduled job's folder: config.json's settings, then
// text_input.txt's text. A folder without config.json is no scheduled job; nothing is read.
SynthesisJob job_from(const SynthesisArgs& args) {
  SynthesisJob job{args.text,
                   {args.file_name, args.output_format, args.speaker, args.rate, args.pitch,
                    args.emotion, args.emphasis}};
  if (!args.output_dir || !has_job_config(*args.output_dir)) return job;
  const fs::path folder = *args.output_dir;
  JobSettings stored = read_job_overrides(folder);
  JobSettings& settings = job.settings;
  override_with(settings.speaker, stored.speaker);
  override_with(settings.format, stored.format);
  override_with(settings.file_name, stored.file_name);
  override_with(settings.rate, stored.rate);
  override_with(settings.pitch, stored.pitch);
  override_with(settings.emotion, stored.emotion);
  override_with(settings.emphasis, stored.emphasis);
  if (auto text = read_job_text(folder)) job.text = std::move(*text);
  return job;
}

void console_line(const std::string& line) {
  std::cerr << line << '\n';
}

// Inclusive on both ends: 204 counts as success, 300 does not.
bool is_success(long status) {
  return status >= 200 && status <= 299;
}

}  // namespace

nlohmann::ordered_json to_json(const SynthesisResult& result) {
  nlohmann::ordered_json out = {{"status", result.status}};
  if (result.audio_path) out["audio_path"] = *result.audio_path;
  if (result.elapsed_sec) out["elapsed_sec"] = *result.elapsed_sec;
  if (result.source) out["source"] = *result.source;
  return out;
}

std::string synthesis_request_body(const SynthesisJob& job, const SynthesisArgs& args) {
  nlohmann::json body = {
      {"clear_cache", args.clear_cache.value_or(false)},
      {"skip_llm", args.skip_llm.value_or(false)},
      {"speaker", default_speaker(job.settings.speaker)},
      {"text", job.text},
  };
  if (args.output_dir) body["output_dir"] = *args.output_dir;
  if (job.settings.pitch) body["pitch"] = *job.settings.pitch;
  if (job.settings.rate) body["speed"] = *job.settings.rate;
  // Indent -1 gives one compact line, and the default object map sorts the keys; the replace
  // handler turns invalid UTF-8 in the text into U+FFFD instead of throwing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

double round_elapsed_seconds(std::chrono::nanoseconds elapsed) {
  const double seconds = static_cast<double>(elapsed.count()) / 1e9;
  // Example: 0.125 s gives 12.5, which std::round takes away from zero to 13, so the result is
  // 0.13.
  return std::round(seconds * 100.0) / 100.0;
}

namespace {

// The exchange with the server; job_folder is set as soon as the run knows its job folder.
Result<SynthesisResult> synthesise(const SynthesisArgs& args, const SynthesisJob& job,
                                   const AppHandle& app, const SynthesisServer& server,
                                   std::optional<fs::path>& job_folder) {
  JobRuns& runs = app.state<JobRuns>();
  if (args.output_dir) {
    const fs::path folder = *args.output_dir;
    // Only a folder holding config.json is recorded as the job folder; any other output_dir just
    // gets the first progress event with its path.
    if (has_job_config(folder)) {
      job_folder = folder;
      runs.record({folder, std::string(kStatusGenerating), std::string(kConnectingText), 0},
                  job.settings, FileSync::on_disk);
    }
    app.emit("tts-progress", {{"event", "progress"},
                              {"percent", 0},
                              {"message", kConnectingText},
                              {"path", *args.output_dir}});
  }

  const auto started = std::chrono::steady_clock::now();
  HttpRequest request{
      .method = "POST",
      .url = server.url,
      .headers = {{"Authorization", "Bearer " + app.state<ServerToken>().value},
                  {"Content-Type", "application/json"}},
      .body = synthesis_request_body(job, args),
      .timeout = server.timeout,
  };

  std::optional<long> status;
  std::string error_body;
  std::optional<SynthesisStreamReader> reader;
  // Each status update also sets job_folder, so the folder can become known from the stream alone.
  JobProgressRecorder progress([&](const JobStatusUpdate& update, FileSync sync) {
    job_folder = update.folder;
    runs.record(update, job.settings, sync);
  });
  // The conversion starts while the server speaks; it is made again after "done" unless it
  // proves to be that of the merged file.
  StreamedConversion streamed(job_file_extension(job.settings.format), find_ffmpeg());
  SynthesisStreamReader::Handlers handlers{
      .record_status = [&](const JobStatusUpdate& update) { progress.record(update); },
      .forward =
          [&](const nlohmann::json& event) {
            app.emit("tts-progress", event);
            // forward is called only from the reader's own feed, so reader is set here.
            streamed.follow(reader->job_folder());
          },
      .log_line = console_line,
  };
  auto on_head = [&](const HttpResponseHead& head) {
    status = head.status;
    if (is_success(head.status)) {
      std::optional<fs::path> known;
      if (args.output_dir && has_job_config(*args.output_dir)) known = *args.output_dir;
      reader.emplace(std::move(known), handlers);
    }
    // The exchange always goes on; a non-2xx body is gathered in error_body instead of being
    // parsed.
    return true;
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (reader) return reader->feed(chunk);
    error_body.append(chunk);
    return true;
  };
  auto exchanged = app.state<HttpClient>().stream(request, on_head, on_chunk);
  // Flushed before either result is handled, so the last buffered status is on disk before the run
  // fails or finishes.
  progress.flush();

  if (!exchanged) {
    // Without a head the request itself failed. A non-2xx head whose body broke off quotes an
    // empty body. A 2xx head means the event stream broke.
    if (!reply_head_arrived(status.has_value(), exchanged.error()))
      return fail("HTTP request thất bại: " + exchanged.error());
    // A reply whose body cannot be read quotes an empty text.
    if (status && !is_success(*status))
      return fail("Server trả " + http_status_text(*status) + ": ");
    return fail("SSE stream lỗi: " + exchanged.error());
  }
  // No reader means the head was not 2xx, so the collected body is the error text.
  if (!reader)
    return fail("Server trả " + http_status_text(exchanged->status) + ": " +
                lossy_utf8(error_body));

  // Taken before the output file is made, so the conversion time is not counted.
  const double elapsed = round_elapsed_seconds(std::chrono::steady_clock::now() - started);
  if (const auto& merged = reader->merged_path()) {
    // The output is made from the working files: nothing may end the run and remove them now.
    if (job_folder) runs.make_output(*job_folder);
    std::string audio_path =
        make_output_file(*merged, job.settings, job.text, find_ffmpeg(), &streamed);
    if (job_folder) runs.finish(*job_folder);
    return SynthesisResult{"ok", std::move(audio_path), elapsed, "server"};
  }
  // With no merged path, a message the server sent is preferred to the generic text.
  if (const auto& message = reader->error_message()) return fail("Server error: " + *message);
  return fail("Server không trả audio path");
}

}  // namespace

Result<SynthesisResult> run_synthesis(const SynthesisArgs& args, const AppHandle& app,
                                      const SynthesisServer& server) {
  const SynthesisJob job = job_from(args);
  if (is_blank(job.text)) return fail("Nội dung văn bản trống");
  std::optional<fs::path> job_folder;
  auto result = synthesise(args, job, app, server, job_folder);
  // A failure before any job folder was known records nothing in the job runs.
  if (!result && job_folder) app.state<JobRuns>().fail(*job_folder, result.error(), job.settings);
  return result;
}

Task<Result<SynthesisResult>> tts_synthesize(SynthesisArgs args, AppHandle app) {
  // The lambda refers to args and app in this coroutine's frame, which lives until the blocking
  // call's result has been awaited.
  co_return co_await run_blocking(app.runtime().blocking_pool(),
                                  [&] { return run_synthesis(args, app); });
}

}  // namespace sorelvian
