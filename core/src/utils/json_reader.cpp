#include "utils/json_reader.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "quor/utils/nesting.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace {

using nlohmann::json;

// Builds the document value by value, refusing a repeated member name.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  // root is the finished value; error holds the first reason the builder stopped the parse.
  json root;
  std::optional<std::string> error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // Keys arrive only inside objects, so the back of the stack is an object. It already holds the
    // earlier members, so the second "a" in {"a":1,"a":2} fails.
    if (stack_.back()->contains(name)) {
      error = format("duplicate field `{}`", name);
      return false;
    }
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  // Pointers to the open containers, innermost last. A value is placed only in the innermost one,
  // and an outer container gets nothing new until its open child closes, so these pointers are not
  // invalidated.
  std::vector<json*> stack_;
  // The last key read; place puts the next value of an object under it.
  std::string key_;

  // Places `value` into the current container; returns where it went.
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
    // Creates the member; key() has already refused a repeat, so nothing here is overwritten.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    // Depth counts open containers: with a limit of n, the (n+1)-th nested [ or { fails.
    if (stack_.size() >= kMaxNestingDepth) {
      error = kNestingTooDeep;
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

// The canonical text of a timesheet keeps control characters inside strings
// raw, which JSON parsers refuse; written as \u escapes they read back as
// the same characters. Outside strings the text is unchanged.
std::string escape_raw_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (in_string && c < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    out += static_cast<char>(c);
    if (c == '"') {
      in_string = !in_string;
    } else if (in_string && c == '\\' && i + 1 < text.size()) {
      out += text[++i];
    }
  }
  return out;
}

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

Result<json> parse_json_strict(std::string_view text) {
  std::string escaped;
  // Text is rewritten only when it holds a control byte, so the usual text is parsed with no copy.
  if (has_control_byte(text)) {
    escaped = escape_raw_controls(text);
    text = escaped;
  }
  StrictBuilder builder;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    return fail(ErrorCode::invalid_input, e.what());
  }
  if (!ok) return fail(ErrorCode::invalid_input, builder.error.value_or("invalid JSON"));
  return std::move(builder.root);
}

// Binary and discarded values fall to "value". For example, json_invalid_type on an array where a
// string was expected gives "invalid type: sequence, expected string".
std::string json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "floating point";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Error json_invalid_type(const json& value, std::string_view expected) {
  return Error(ErrorCode::invalid_input,
               format("invalid type: {}, expected {}", json_kind(value), expected));
}

}  // namespace quor
