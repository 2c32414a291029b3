#pragma once

// The asset server's reading of requests: the request head, the percent-encoded path and the
// Range header. Everything here comes from outside the program and may be anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sorelvian {

struct AssetRequest {
  std::string method;
  std::string target;
  std::string host;
  std::optional<std::string> range;
  std::optional<std::string> origin;
  bool keep_alive = true;
  bool has_body = false;
};

// The request line and the headers the server cares about, from a head that ends before its
// empty line; nullopt for a malformed head or two Host headers.
std::optional<AssetRequest> parse_request_head(std::string_view head);

// Percent-decoding; nullopt for a broken escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // included
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
// Several ranges, none overlapping or touching another, answered as one multipart body.
using ByteRanges = std::vector<ByteRange>;
struct WholeFile {
  friend bool operator==(WholeFile, WholeFile) = default;
};
struct Unsatisfiable {
  friend bool operator==(Unsatisfiable, Unsatisfiable) = default;
};
using RangeChoice = std::variant<WholeFile, ByteRange, ByteRanges, Unsatisfiable>;

// A header asking more ranges than this is ignored and gets the whole file, as if it had asked
// none: no player asks so many, and the page's waveform asks 140 windows of a file at once.
constexpr std::size_t kMaxRanges = 256;

// The ranges of "bytes=first-last", "bytes=first-" or "bytes=-suffix", separated by commas,
// over a file of that size. Ranges past the end are left out; when none is left the header is
// unsatisfiable. A header that cannot be read gets the whole file. Ranges that overlap or touch
// are served as one, in the place of the first of them asked, so that no byte goes out twice
// and the answer is never longer than the file and the heads of its parts; the others keep the
// order asked.
RangeChoice choose_range(const std::optional<std::string>& header, std::uint64_t size);

}  // namespace sorelvian
