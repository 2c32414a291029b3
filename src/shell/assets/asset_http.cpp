/*
 * Turns raw request text into values the asset server acts on. parse_request_head splits the
 * request line and picks a few headers by case-insensitive name, percent_decode turns an escaped
 * path into bytes, and choose_range reads a Range header against a file size. choose_range runs
 * each comma-separated spec through choose_one_range, drops those past the end, falls back to the
 * whole file on any unreadable spec or too many specs, and then merges ranges that overlap or
 * touch.
 */
#include "shell/assets/asset_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <numeric>

namespace sorelvian {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes only a whole run of decimal digits that fits in 64 bits; empty text, a sign, trailing
// bytes as in "5x", or overflow give nullopt.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<AssetRequest> parse_request_head(std::string_view head) {
  AssetRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  std::size_t first = line.find(' ');
  std::size_t last = line.rfind(' ');
  // Splitting at the first and last space keeps any spaces inside the target; fewer than two
  // spaces, as in "GET /x", leave no version.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, last - first - 1));
  std::string_view version = line.substr(last + 1);
  // HTTP/1.0 starts with keep-alive off, though a later Connection: keep-alive header turns it
  // back on.
  if (version == "HTTP/1.0") {
    request.keep_alive = false;
  } else if (version != "HTTP/1.1") {
    return std::nullopt;
  }

  bool host_seen = false;
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view header = head.substr(at, end - at);
    at = end + 2;
    if (header.empty()) break;
    std::size_t colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = header.substr(0, colon);
    std::string_view value = trim(header.substr(colon + 1));
    if (equals_ignoring_case(name, "Host")) {
      // Two Host headers make the request ambiguous.
      if (host_seen) return std::nullopt;
      host_seen = true;
      request.host = std::string(value);
    } else if (equals_ignoring_case(name, "Range")) {
      // A repeated Range or Origin keeps its last value; a head without Host leaves host empty.
      request.range = std::string(value);
    } else if (equals_ignoring_case(name, "Origin")) {
      request.origin = std::string(value);
    } else if (equals_ignoring_case(name, "Connection")) {
      if (equals_ignoring_case(value, "close")) request.keep_alive = false;
      if (equals_ignoring_case(value, "keep-alive")) request.keep_alive = true;
    } else if (equals_ignoring_case(name, "Content-Length")) {
      // Any value other than exactly "0" counts as a body; the number is not parsed.
      if (value != "0") request.has_body = true;
    } else if (equals_ignoring_case(name, "Transfer-Encoding")) {
      request.has_body = true;
    }
  }
  return request;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Needs two bytes after the '%': a trailing "%4" fails, while "%41" decodes to "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    // %00 is refused so no NUL reaches a file path; every other byte passes through, including a
    // '/' from %2F.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

namespace {

// One range of a Range header; Unsatisfiable when it starts past the end, WholeFile when it
// cannot be read.
RangeChoice choose_one_range(std::string_view spec, std::uint64_t size) {
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  std::string_view from = trim(spec.substr(0, dash));
  std::string_view to = trim(spec.substr(dash + 1));
  if (from.empty()) {
    auto suffix = parse_number(to);
    if (!suffix) return WholeFile{};
    if (*suffix == 0 || size == 0) return Unsatisfiable{};
    // A suffix longer than the file takes all of it: "-500" on 1000 bytes gives 500-999, "-5000"
    // gives 0-999.
    return ByteRange{size - std::min(*suffix, size), size - 1};
  }
  auto first = parse_number(from);
  if (!first) return WholeFile{};
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    auto given = parse_number(to);
    // An end before the start makes the spec unreadable, not unsatisfiable.
    if (!given || *given < *first) return WholeFile{};
    // The end is clamped to the last byte, so "100-5000" on 1000 bytes gives 100-999.
    last = std::min(*given, last);
  }
  // Tested after the clamp, so "1000-" on 1000 bytes, or any start on an empty file, is
  // unsatisfiable.
  if (*first >= size) return Unsatisfiable{};
  return ByteRange{*first, last};
}

// Each group of overlapping or touching ranges as the one range that covers it, at the place
// of the group's first range asked.
ByteRanges merged(const ByteRanges& asked) {
  std::vector<std::size_t> by_start(asked.size());
  std::iota(by_start.begin(), by_start.end(), std::size_t{0});
  std::sort(by_start.begin(), by_start.end(),
            [&](std::size_t a, std::size_t b) { return asked[a].first < asked[b].first; });
  struct Group {
    ByteRange range;
    std::size_t first_asked;
  };
  std::vector<Group> groups;
  for (std::size_t index : by_start) {
    const ByteRange& range = asked[index];
    // last is below the file's size, so last + 1 cannot overflow.
    if (!groups.empty() && range.first <= groups.back().range.last + 1) {
      // In start order only the newest group can meet the next range.
      Group& group = groups.back();
      group.range.last = std::max(group.range.last, range.last);
      group.first_asked = std::min(group.first_asked, index);
    } else {
      groups.push_back({range, index});
    }
  }
  // Asked 500-599, 0-99, 100-199: 0-199 forms with first_asked 1 while 500-599 keeps 0, so 500-599
  // goes first, then 0-199.
  std::sort(groups.begin(), groups.end(),
            [](const Group& a, const Group& b) { return a.first_asked < b.first_asked; });
  ByteRanges ranges;
  ranges.reserve(groups.size());
  for (const Group& group : groups) ranges.push_back(group.range);
  return ranges;
}

}  // namespace

RangeChoice choose_range(const std::optional<std::string>& header, std::uint64_t size) {
  if (!header) return WholeFile{};
  std::string_view spec = *header;
  if (spec.substr(0, 6) != "bytes=") return WholeFile{};
  spec.remove_prefix(6);
  ByteRanges ranges;
  for (std::size_t count = 0;; ++count) {
    // Hit only when a 257th spec would be read, so up to kMaxRanges specs are taken.
    if (count == kMaxRanges) return WholeFile{};
    std::size_t comma = spec.find(',');
    RangeChoice one = choose_one_range(spec.substr(0, comma), size);
    // One unreadable spec, including an empty one left by a trailing comma, discards the whole
    // header.
    if (std::holds_alternative<WholeFile>(one)) return WholeFile{};
    if (auto* range = std::get_if<ByteRange>(&one)) ranges.push_back(*range);
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  if (ranges.empty()) return Unsatisfiable{};
  ranges = merged(ranges);
  if (ranges.size() == 1) return ranges.front();
  return ranges;
}

}  // namespace sorelvian
