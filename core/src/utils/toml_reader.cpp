#include "utils/toml_reader.hpp"

#include <algorithm>

#include "quor/utils/nesting.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace {

// Dotted keys and table headers nest one table per segment, and the TOML
// library follows such a chain recursively: a long one exhausts the stack.
// Finds the first chain of key segments (bare or quoted, blanks allowed
// around the dots) longer than the shared nesting limit. Strings and
// comments are skipped; anything else ends a chain, so numbers such as 1.5
// are chains of one dot.
class KeyChainScanner {
 public:
  explicit KeyChainScanner(std::string_view text) : text_(text) {}

  // The offset of the first dot past the limit, if any.
  std::optional<size_t> find_too_deep() {
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (c == '"' || c == '\'') {
        skip_string(c);
        segment();
      } else if (is_bare(c)) {
        while (i_ < text_.size() && is_bare(text_[i_])) ++i_;
        segment();
      } else if (c == '.' && after_segment_) {
        // With the document itself, a chain of n dots nests n + 2 tables.
        if (++dots_ + 2 > kMaxNestingDepth) return i_;
        after_segment_ = false;
        ++i_;
      } else if (c == ' ' || c == '\t') {
        ++i_;
      } else {
        while (c == '#' && i_ < text_.size() && text_[i_] != '\n') ++i_;
        if (c != '#') ++i_;
        dots_ = 0;
        after_segment_ = false;
      }
    }
    return std::nullopt;
  }

 private:
  static bool is_bare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  }
  // A segment continues the chain after a dot and starts a new one otherwise.
  void segment() {
    if (after_segment_) dots_ = 0;
    after_segment_ = true;
  }
  void skip_string(char quote) {
    const std::string triple(3, quote);
    const bool multi_line = text_.substr(i_, 3) == triple;
    i_ += multi_line ? 3 : 1;
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (quote == '"' && c == '\\') {
        i_ += 2;
      } else if (multi_line && text_.substr(i_, 3) == triple) {
        i_ += 3;
        while (i_ < text_.size() && text_[i_] == quote) ++i_;  // quotes ending the content
        return;
      } else if (!multi_line && (c == quote || c == '\n')) {
        i_ += c == quote;  // an unclosed string is the parser's to report
        return;
      } else {
        ++i_;
      }
    }
  }

  std::string_view text_;
  size_t i_ = 0;
  size_t dots_ = 0;
  bool after_segment_ = false;
};

Error too_deep_at(std::string_view text, size_t offset) {
  std::string_view before = text.substr(0, offset);
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  size_t line_start = before.rfind('\n');
  size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return Error(ErrorCode::invalid_input,
               format("TOML parse error at line {}, column {}: {}", line, column, kNestingTooDeep));
}

}  // namespace

Result<toml::table> parse_toml(std::string_view text) {
  if (auto offset = KeyChainScanner(text).find_too_deep()) return fail(too_deep_at(text, *offset));
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& begin = e.source().begin;
    return fail(ErrorCode::invalid_input,
                format("TOML parse error at line {}, column {}: {}", begin.line, begin.column,
                       e.description()));
  }
}

std::string_view toml_type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: return "local date";
    case toml::node_type::time: return "local time";
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    default: return "none";
  }
}

Error invalid_type(const toml::node& node, std::string_view expected) {
  return Error(ErrorCode::invalid_input,
               format("invalid type: {}, expected {}", toml_type_name(node), expected));
}

Result<std::optional<std::string>> optional_string(const toml::table& table,
                                                   std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::optional<std::string>();
  if (!node->is_string()) return fail(invalid_type(*node, "a string"));
  return std::optional<std::string>(**node->as_string());
}

Result<std::string> required_string(const toml::table& table, std::string_view key) {
  auto value = QUOR_TRY(optional_string(table, key));
  if (!value) return fail(ErrorCode::invalid_input, format("missing field `{}`", key));
  return *value;
}

}  // namespace quor
