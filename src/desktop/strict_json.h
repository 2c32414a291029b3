#pragma once

// A strict reader of JSON text, for records read field by field with the program's reader texts.
// It reads byte by byte and stops at the first fault, thrown as a ReadError. Where it stops
// decides the position in the message, so each step consumes exactly the bytes it has looked
// at: a fault found in a byte already taken is reported at that byte, one found by looking
// ahead is reported at the byte looked at.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorelvian::strict_json {

struct Position {
  std::size_t line;
  std::size_t column;
};

struct ReadError {
  std::string message;
  std::optional<Position> position;
};

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::optional<unsigned char> peek() const {
    if (index_ >= text_.size()) return std::nullopt;
    return static_cast<unsigned char>(text_[index_]);
  }
  // The next byte, or 0 at the end, without taking it.
  unsigned char peek_or_null() const { return peek().value_or(0); }
  void eat() { ++index_; }
  std::optional<unsigned char> next() {
    auto c = peek();
    if (c) ++index_;
    return c;
  }
  // Takes blanks, tabs and line breaks; the first other byte, not taken.
  std::optional<unsigned char> skip_whitespace() {
    while (auto c = peek()) {
      if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
      ++index_;
    }
    return std::nullopt;
  }

  std::size_t index() const { return index_; }
  void seek(std::size_t index) { index_ = index; }
  std::string_view text() const { return text_; }
  std::string_view rest() const { return text_.substr(index_); }

  Position position() const { return position_of(index_); }
  // A fault in the byte taken last.
  [[noreturn]] void fail_here(std::string_view message) const {
    throw ReadError{std::string(message), position()};
  }
  // A fault in the byte looked at but not taken.
  [[noreturn]] void fail_ahead(std::string_view message) const {
    throw ReadError{std::string(message), position_of(std::min(text_.size(), index_ + 1))};
  }

 private:
  Position position_of(std::size_t index) const {
    std::string_view before = text_.substr(0, index);
    auto last_break = before.rfind('\n');
    std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i)
      if (before[i] == '\n') ++line;
    return {line, index - line_start};
  }

  std::string_view text_;
  std::size_t index_ = 0;
};

// The rest of a string whose opening quote is taken, unescaped.
std::string read_string_body(Cursor& in);

// Skips the value ahead, however deeply nested, checking its form only.
void skip_value(Cursor& in);

// The value ahead is not of the expected type: takes it and says what it is.
[[noreturn]] void fail_invalid_type(Cursor& in, std::string_view expected);

bool read_bool(Cursor& in);
std::string read_string(Cursor& in);

// Stands before the next key of an object; false at its closing brace (not taken).
bool next_key(Cursor& in, bool& first);
// Stands before the next element of a list; false at its closing bracket (not taken).
bool next_element(Cursor& in, bool& first);
void expect_colon(Cursor& in);
void close_object(Cursor& in);
void close_array(Cursor& in);

}  // namespace sorelvian::strict_json
