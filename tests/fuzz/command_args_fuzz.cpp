// Command arguments as the page may send them: any bytes, read as a JSON payload (or, when
// they do not parse, as a bytes payload), taken as every argument type in turn. Taking never
// crashes, stops at the first failure, and every failure names its key and command. A path
// or name let through by its rule cannot lead elsewhere on disk: no NUL, and a file name, a
// format or a date holds no separator and no dot-dot.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/command_args.h"
#include "support/json_reading.h"

namespace {

constexpr std::string_view kShellPrefix = "invalid args `";
constexpr std::string_view kRefusalPrefix = "Tham số `";

void check(const sorelvian::CommandArgs& args) {
  if (const auto& failure = args.failure()) {
    const std::string& text = failure->message;
    const bool shell_text = text.starts_with(kShellPrefix) &&
                            text.find("` for command `fuzzed`: ") != std::string::npos;
    const bool refusal = text.starts_with(kRefusalPrefix) &&
                         text.find("` của lệnh `fuzzed` không hợp lệ: ") != std::string::npos;
    if (!shell_text && !refusal) __builtin_trap();
  }
}

bool stays_in_its_folder(std::string_view name) {
  return name.find('\0') == std::string_view::npos &&
         name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

// What each rule promises of a text it lets through, checked without the rule.
void check_taken(const std::optional<std::string>& path, const std::optional<std::string>& name,
                 const std::optional<std::string>& format, const std::optional<std::string>& date) {
  if (path && path->find('\0') != std::string::npos) __builtin_trap();
  if (name && !name->empty() && !stays_in_its_folder(*name)) __builtin_trap();
  if (format) {
    std::string lower = *format;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (std::find(sorelvian::kAudioFormats.begin(), sorelvian::kAudioFormats.end(), lower) ==
        sorelvian::kAudioFormats.end())
      __builtin_trap();
  }
  if (date) {
    if (date->size() != 10 || (*date)[4] != '-' || (*date)[7] != '-') __builtin_trap();
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
      if ((*date)[i] < '0' || (*date)[i] > '9') __builtin_trap();
    const int month = ((*date)[5] - '0') * 10 + ((*date)[6] - '0');
    const int day = ((*date)[8] - '0') * 10 + ((*date)[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Read as the bridge reads the page's calls, so no value deeper than the readers allow.
  auto parsed = sorelvian::read_json_text(bytes);
  sorelvian::CallPayload payload =
      parsed ? sorelvian::CallPayload(*parsed)
             : sorelvian::CallPayload(std::vector<std::uint8_t>(data, data + size));

  sorelvian::CommandArgs args("fuzzed", payload);
  (void)args.optional<std::string>("text");
  (void)args.optional<bool>("flag");
  (void)args.optional<double>("rate");
  (void)args.optional<std::int32_t>("emotion");
  (void)args.optional<std::uint32_t>("pause");
  check(args);
  (void)args.required<std::string>("text");
  (void)args.required<double>("rate");
  (void)args.required<std::int32_t>("emotion");
  (void)args.required<std::uint32_t>("pause");
  (void)args.required<bool>("flag");
  check(args);

  // Each rule on its own, so that one refusal does not hide the others.
  auto taken = [&](const char* key, sorelvian::TextRule rule) {
    sorelvian::CommandArgs texts("fuzzed", payload);
    auto text = texts.optional_text(key, rule);
    check(texts);
    return texts.failure() ? std::nullopt : text;
  };
  check_taken(taken("filePath", sorelvian::check_path_text),
              taken("fileName", sorelvian::check_file_name),
              taken("outputFormat", sorelvian::check_audio_format),
              taken("dateStr", sorelvian::check_calendar_date));
  sorelvian::CommandArgs required("fuzzed", payload);
  (void)required.required_text("filePath", sorelvian::check_path_text);
  (void)required.required_text("dateStr", sorelvian::check_calendar_date);
  check(required);
  return 0;
}
