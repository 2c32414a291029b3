#include "support/json_reading.h"

#include <set>
#include <vector>

#include "support/json_text.h"

namespace sorelvian {
namespace {

using nlohmann::json;

// nlohmann's texts start with an internal tag ("[json.exception.parse_error.101] ").
std::string without_tag(std::string_view text) {
  if (text.starts_with('[')) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Builds the value as the library's own parser does, and stops the parse, before anything is
// built, at the first thing the rules refuse. The parser itself keeps its nesting in a vector,
// so the text never recurses on the stack.
class BoundedBuilder : public JsonEventTypes {
 public:
  explicit BoundedBuilder(const JsonReadRules& rules) : rules_(rules) {}

  json root;
  std::string error;

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  // The parser itself refuses a number beyond the float range, which would read as infinity.
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    if (!open(json::object())) return false;
    if (stack_.size() == rules_.unique_keys_depth) seen_keys_.clear();
    return true;
  }
  bool key(string_t& name) {
    if (stack_.size() == rules_.unique_keys_depth && !seen_keys_.insert(name).second)
      return refuse(duplicate_field_text(name));
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) {
    return refuse(without_tag(failure.what()));
  }

 private:
  bool refuse(std::string text) {
    error = std::move(text);
    return false;
  }
  // Places a value where the parser stands and returns where it went.
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[pending_key_] = std::move(value));
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (stack_.size() == kMaxJsonDepth) return refuse("recursion limit exceeded");
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  const JsonReadRules& rules_;
  std::vector<json*> stack_;
  std::string pending_key_;
  std::set<std::string> seen_keys_;
};

}  // namespace

Result<json> read_json_text(std::string_view text, const JsonReadRules& rules) {
  BoundedBuilder builder(rules);
  if (!json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true,
                       /*ignore_comments=*/false))
    return fail(builder.error);
  return std::move(builder.root);
}

}  // namespace sorelvian
