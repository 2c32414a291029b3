#include "desktop/settings.h"
#include "lib/commands/command_bindings.h"
#include "lib/commands/library_bound.h"
#include "speech/jobs/audio_entries_json.h"
#include "speech/jobs/audio_library.h"
#include "speech/jobs/job_runs.h"
#include "speech/jobs/schedule.h"

namespace sorelvian::bindings {
namespace {

// The replies of the file work, made on the blocking pool. The work captures by reference:
// the values live in the awaiting coroutine's frame.

CommandReply schedule_reply(const ScheduleArgs& schedule, const AppHandle& app) {
  // The page names the folder; only the library or a job folder in it takes a new job.
  if (auto inside = check_in_library(app, schedule.output_dir); !inside)
    return CommandReply(fail("Không thể tạo thư mục lên lịch: " + inside.error()));
  auto folder = sorelvian::create_schedule_folder(schedule);
  if (!folder) return CommandReply(folder.failure());
  return CommandReply(nlohmann::ordered_json(*folder));
}

// The library is what the user reads a job's state from, so a job that no run of this
// program writes any more is settled before it is listed.
CommandReply scan_reply(const std::string& output_dir, const AppHandle& app) {
  auto& runs = app.state<JobRuns>();
  runs.retry_unwritten();
  auto entries = sorelvian::scan_audio_files(
      output_dir, [&runs](const std::filesystem::path& folder) { return runs.settle(folder); });
  if (!entries) return CommandReply(entries.failure());
  // Thousands of rows: written as text at once rather than built as a value first.
  return CommandReply(json_text_value(audio_entries_json(*entries)));
}

// Only what lies in the settings' output folder may go, so the settings are read anew for
// every call, as the page's own library view is.
CommandReply delete_reply(const std::string& file_path, const AppHandle& app) {
  auto settings = sorelvian::load_settings(app);
  if (!settings)
    return CommandReply(
        fail("Không xóa được file: không đọc được thư mục lưu trữ audio trong cài đặt: " +
             settings.error()));
  auto deleted = sorelvian::delete_audio_file(file_path, settings->output_dir);
  if (!deleted) return CommandReply(deleted.failure());
  return CommandReply(nlohmann::ordered_json(nullptr));
}

}  // namespace

Task<CommandReply> create_schedule_folder(CommandArgs args, AppHandle app) {
  ScheduleArgs schedule;
  schedule.output_dir = args.required_text("outputDir", check_path_text);
  schedule.date_str = args.required_text("dateStr", check_calendar_date);
  schedule.text = args.required<std::string>("text");
  schedule.file_name = args.optional_text("fileName", check_file_name);
  schedule.output_format = args.optional_text("outputFormat", check_audio_format);
  schedule.speaker = args.optional<std::string>("speaker");
  schedule.rate = args.required<double>("rate");
  schedule.pitch = args.required<double>("pitch");
  schedule.emotion = args.required<std::int32_t>("emotion");
  schedule.emphasis = args.required<std::int32_t>("emphasis");
  schedule.pause = args.required<std::int32_t>("pause");
  if (args.failure()) co_return *args.failure();
  auto reply = co_await run_blocking(app.runtime().blocking_pool(),
                                     [&schedule, &app] { return schedule_reply(schedule, app); });
  co_return reply;
}

Task<CommandReply> scan_audio_files(CommandArgs args, AppHandle app) {
  auto output_dir = args.required_text("outputDir", check_path_text);
  if (args.failure()) co_return *args.failure();
  auto reply = co_await run_blocking(app.runtime().blocking_pool(),
                                     [&output_dir, &app] { return scan_reply(output_dir, app); });
  co_return reply;
}

Task<CommandReply> delete_audio_file(CommandArgs args, AppHandle app) {
  auto file_path = args.required_text("filePath", check_path_text);
  if (args.failure()) co_return *args.failure();
  auto reply = co_await run_blocking(app.runtime().blocking_pool(),
                                     [&file_path, &app] { return delete_reply(file_path, app); });
  co_return reply;
}

}  // namespace sorelvian::bindings
