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
};
// Several ranges, in the order asked, answered as one multipart body.
using ByteRanges = std::vector<ByteRange>;
struct WholeFile {};
struct Unsatisfiable {};
using RangeChoice = std::variant<WholeFile, ByteRange, ByteRanges, Unsatisfiable>;

// At most this many ranges are served in one answer; a header asking more gets the whole file.
constexpr std::size_t kMaxRanges = 256;

// The ranges of "bytes=first-last", "bytes=first-" or "bytes=-suffix", separated by commas,
// over a file of that size. Ranges past the end are left out; when none is left the header is
// unsatisfiable. A header that cannot be read gets the whole file.
RangeChoice choose_range(const std::optional<std::string>& header, std::uint64_t size);

}  // namespace sorelvian
