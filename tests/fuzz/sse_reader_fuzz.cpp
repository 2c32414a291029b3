// The two readers of the speech server's event streams, fed any bytes in any chunk sizes.
// Nothing may crash, everything forwarded must serialise as strict UTF-8 JSON, and how the
// body was cut into chunks must not change what is read: always for the normalisation
// reader, and for the synthesis reader whenever the stream uses only one of its two block
// separators (where a "\r\n\r\n" comes before a "\n\n", which one is seen first depends on
// what has arrived, by design).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "speech/synthesis/normalize_stream.h"
#include "speech/synthesis/synthesis_stream.h"

namespace {

using Log = std::vector<std::string>;

// Chunk sizes of 1 to 16 bytes, from the seed bytes in turn.
std::vector<std::string_view> cut(std::string_view stream, std::string_view seed) {
  std::vector<std::string_view> chunks;
  std::size_t i = 0;
  while (!stream.empty()) {
    std::size_t size =
        seed.empty() ? 1 : 1 + (static_cast<unsigned char>(seed[i++ % seed.size()]) & 15);
    size = std::min(size, stream.size());
    chunks.push_back(stream.substr(0, size));
    stream.remove_prefix(size);
  }
  return chunks;
}

Log read_synthesis(const std::vector<std::string_view>& chunks) {
  Log log;
  sorelvian::SynthesisStreamReader reader(
      std::nullopt,
      {.record_status =
           [&](const sorelvian::JobStatusUpdate& update) {
             log.push_back("status " + update.folder.string() + "|" + update.status + "|" +
                           update.status_log + "|" + std::to_string(update.process));
           },
       .forward = [&](const nlohmann::json& event) { log.push_back("forward " + event.dump()); },
       .log_line = [&](const std::string& line) { log.push_back("log " + line); }});
  for (auto chunk : chunks)
    if (!reader.feed(chunk)) break;
  log.push_back("merged " + reader.merged_path().value_or("-"));
  log.push_back("error " + reader.error_message().value_or("-"));
  return log;
}

Log read_normalize(const std::vector<std::string_view>& chunks) {
  Log log;
  sorelvian::NormalizeStreamReader reader(
      "request", {.forward = [&](const nlohmann::json& event) { log.push_back(event.dump()); },
                  .log_line = [&](const std::string& line) { log.push_back(line); }});
  for (auto chunk : chunks) reader.feed(chunk);
  log.push_back("result " + reader.result_text());
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how many seed bytes for the chunk sizes follow; the rest is the body.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t seed_length =
      std::min<std::size_t>(static_cast<unsigned char>(input[0]) & 7, size - 1);
  std::string_view seed = input.substr(1, seed_length);
  std::string_view stream = input.substr(1 + seed_length);

  const std::vector<std::string_view> whole = {stream};
  const auto chunks = cut(stream, seed);

  const bool one_separator = stream.find("\n\n") == std::string_view::npos ||
                             stream.find("\r\n\r\n") == std::string_view::npos;
  Log synthesis_whole = read_synthesis(whole);
  Log synthesis_chunked = read_synthesis(chunks);
  if (one_separator && synthesis_whole != synthesis_chunked) __builtin_trap();

  if (read_normalize(whole) != read_normalize(chunks)) __builtin_trap();
  return 0;
}
