// Command arguments as the page may send them: any bytes, read as a JSON payload (or, when
// they do not parse, as a bytes payload), taken as every argument type in turn. Taking never
// crashes, stops at the first failure, and every failure names its key and command.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/command_args.h"

namespace {

constexpr std::string_view kPrefix = "invalid args `";

void check(const sorelvian::CommandArgs& args) {
  if (const auto& failure = args.failure()) {
    const std::string& text = failure->message;
    if (text.compare(0, kPrefix.size(), kPrefix) != 0 ||
        text.find("` for command `fuzzed`: ") == std::string::npos)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = nlohmann::json::parse(bytes, nullptr, false);
  sorelvian::CallPayload payload =
      parsed.is_discarded() ? sorelvian::CallPayload(std::vector<std::uint8_t>(data, data + size))
                            : sorelvian::CallPayload(parsed);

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
  return 0;
}
