#include "quor/models/log_fast_reader.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"
#include "quor/models/session_fields.hpp"

namespace quor {
namespace {

// ---- the whole text: well-formed UTF-8, no control character but "\n" ----

// Length of the well-formed UTF-8 sequence at `p` (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0.
size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char lead = p[0];
  size_t length;
  uint32_t code;
  if (lead < 0xC2) return 0;  // a continuation byte, or an overlong two-byte form
  if (lead < 0xE0) {
    length = 2, code = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3, code = lead & 0x0F;
  } else if (lead < 0xF5) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

// Whether any of the eight ASCII bytes of `word` is a control character
// other than "\n": per-byte comparisons without borrows between bytes,
// since every byte has its top bit set before the subtraction.
bool has_control(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  auto below = [&](uint64_t w, uint64_t n) { return ~((w | kHigh) - kOnes * n) & kHigh; };
  uint64_t controls = below(word, 0x20);
  uint64_t line_feeds = below(word ^ (kOnes * '\n'), 1);
  uint64_t deletes = below(word ^ (kOnes * 0x7F), 1);
  return ((controls & ~line_feeds) | deletes) != 0;
}

bool plain_text(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080) == 0) {
        if (has_control(word)) return false;
        p += 8;
        continue;
      }
    }
    unsigned char c = *p;
    if ((c >= 0x20 && c < 0x7F) || c == '\n') {
      ++p;
      continue;
    }
    size_t length = c < 0x80 ? 0 : utf8_sequence(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// ---- values and tables ----

struct Value {
  enum class Kind { kText, kInteger, kTexts };
  Kind kind = Kind::kText;
  std::string text;
  int64_t integer = 0;
  std::vector<std::string> texts;
};

struct Entry {
  std::string_view key;
  Value value;
};

// The key-value pairs of one table, in file order (a dozen at most in
// practice, so a linear search beats a map).
using Table = std::vector<Entry>;

Value* find(Table& table, std::string_view key) {
  for (auto& entry : table) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// ---- the scanner over the text (validated by plain_text) ----

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_blanks() {
    while (!at_end() && peek() == ' ') ++pos_;
  }
  void skip_line() {
    size_t nl = text_.find('\n', pos_);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
  }
  bool take(std::string_view token) {
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  // Blanks, an optional comment, then a line feed or the end of the text.
  bool line_end() {
    skip_blanks();
    if (at_end()) return true;
    if (peek() != '\n' && peek() != '#') return false;
    skip_line();
    return true;
  }

  bool key(std::string_view& out) {
    size_t start = pos_;
    while (!at_end() && is_bare_key_char(peek())) ++pos_;
    out = text_.substr(start, pos_ - start);
    return !out.empty();
  }

  bool value(Value& out) {
    if (at_end()) return false;
    char c = peek();
    if (c == '"') {
      out.kind = Value::Kind::kText;
      return basic_string(out.text);
    }
    if (c == '[') {
      out.kind = Value::Kind::kTexts;
      return texts(out.texts);
    }
    out.kind = Value::Kind::kInteger;
    return integer(out.integer);
  }

 private:
  // A basic string on one line; not a multi-line one.
  bool basic_string(std::string& out) {
    if (text_.substr(pos_, 3) == R"(""")") return false;
    ++pos_;
    while (true) {
      size_t stop = pos_;
      while (stop < text_.size() && !is_string_stop(text_[stop])) ++stop;
      if (stop == text_.size() || text_[stop] == '\n') return false;
      out.append(text_.data() + pos_, stop - pos_);
      pos_ = stop + 1;
      if (text_[stop] == '"') return true;
      if (!escape(out)) return false;
    }
  }

  static bool is_string_stop(char c) { return c == '"' || c == '\\' || c == '\n'; }

  bool escape(std::string& out) {
    if (at_end()) return false;
    char c = text_[pos_++];
    switch (c) {
      case 'b': out += '\b'; return true;
      case 't': out += '\t'; return true;
      case 'n': out += '\n'; return true;
      case 'f': out += '\f'; return true;
      case 'r': out += '\r'; return true;
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case 'u': return unicode_escape(out, 4);
      case 'U': return unicode_escape(out, 8);
      default: return false;
    }
  }

  bool unicode_escape(std::string& out, size_t digits) {
    if (text_.size() - pos_ < digits) return false;
    uint64_t code = 0;
    for (size_t i = 0; i < digits; ++i) {
      int d = hex_digit(text_[pos_ + i]);
      if (d < 0) return false;
      code = code << 4 | static_cast<uint64_t>(d);
    }
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    pos_ += digits;
    append_utf8(out, static_cast<uint32_t>(code));
    return true;
  }

  // A decimal integer: optional sign, no leading zero, no "_", within 64 bits.
  bool integer(int64_t& out) {
    bool negative = peek() == '-';
    if (peek() == '-' || peek() == '+') ++pos_;
    size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits[0] == '0')) return false;
    uint64_t magnitude = 0;
    for (char d : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(d - '0');
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
    if (magnitude > kMax + (negative ? 1 : 0)) return false;
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }

  // Blanks, line feeds and comments inside an array.
  void skip_array_space() {
    while (!at_end()) {
      if (peek() == ' ' || peek() == '\n') {
        ++pos_;
      } else if (peek() == '#') {
        skip_line();
      } else {
        return;
      }
    }
  }

  // An array of basic strings, possibly empty, with an optional final comma.
  bool texts(std::vector<std::string>& out) {
    ++pos_;
    while (true) {
      skip_array_space();
      if (at_end()) return false;
      if (peek() == ']') break;
      if (peek() != '"' || !basic_string(out.emplace_back())) return false;
      skip_array_space();
      if (at_end()) return false;
      if (peek() == ']') break;
      if (peek() != ',') return false;
      ++pos_;
    }
    ++pos_;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// ---- from tables to the log, as the general reader does ----

std::optional<std::string> take_text(Table& table, std::string_view key) {
  Value* v = find(table, key);
  if (v == nullptr || v->kind != Value::Kind::kText) return std::nullopt;
  return std::move(v->text);
}

// `key`, or `fallback` only when `key` is not present at all.
std::optional<std::string> take_text_or(Table& table, std::string_view key,
                                        std::string_view fallback) {
  return find(table, key) != nullptr ? take_text(table, key) : take_text(table, fallback);
}

std::vector<std::string> take_trackers(Table& table) {
  Value* v = find(table, "trackers");
  if (v == nullptr || v->kind == Value::Kind::kInteger) return {};
  if (v->kind == Value::Kind::kTexts) return std::move(v->texts);
  return {std::move(v->text)};
}

std::optional<int32_t> score(Table& table) {
  Value* v = find(table, "reflection_score");
  if (v == nullptr || v->kind != Value::Kind::kInteger) return std::nullopt;
  if (v->integer < std::numeric_limits<int32_t>::min() ||
      v->integer > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(v->integer);
}

// True when the general reader keeps every value of `table`: text where text
// belongs, an older key only without its newer one, known keys only. Anything
// else is left to the general reader, which records what it drops.
bool keeps_every_value(Table& table, bool session) {
  for (const Entry& e : table) {
    const Value& v = e.value;
    bool text = v.kind == Value::Kind::kText;
    bool kept;
    if (!session) {
      kept = e.key == "date" || e.key == "timezone" || e.key == "version";
    } else if (e.key == "trackers") {
      kept = v.kind != Value::Kind::kInteger;
    } else if (e.key == "reflection_score") {
      kept = v.kind == Value::Kind::kInteger && v.integer >= std::numeric_limits<int32_t>::min() &&
             v.integer <= std::numeric_limits<int32_t>::max();
    } else if (auto newer = field_of_alias(e.key)) {
      kept = text && find(table, *newer) == nullptr;
    } else {
      kept = text && is_session_text_key(e.key);
    }
    if (!kept) return false;
  }
  return true;
}

struct Day {
  CivilDate date;
  const TimeZone* zone;
  // The zone's one UTC offset over the whole day, when no transition falls
  // within it: its wall-clock times then need no lookup each.
  std::optional<std::chrono::seconds> steady_offset;
};

std::optional<std::chrono::seconds> steady_offset(CivilDate date, const TimeZone* zone) {
  auto from = make_local_time(date, 0, 0);
  auto to = make_local_time(date.add_days(1), 0, 0);
  if (!from || !to) return std::nullopt;
  // Both ends read uniquely in one period: every time between them does too.
  date::local_info a = zone->get_info(date::floor<std::chrono::seconds>(*from));
  date::local_info b = zone->get_info(date::floor<std::chrono::seconds>(*to));
  if (a.result != date::local_info::unique || b.result != date::local_info::unique ||
      a.first.begin != b.first.begin || a.first.end != b.first.end) {
    return std::nullopt;
  }
  return a.first.offset;
}

// A start or end time: a plain "HH:MM" of a steady day directly, anything
// else ("24:00", offsets, blanks) by the general rules.
std::optional<ZonedInstant> read_time(const std::string& text, const Day& day, bool is_end) {
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1; };
  if (day.steady_offset && text.size() == 5 && text[2] == ':') {
    int h1 = digit(0), h2 = digit(1), m1 = digit(3), m2 = digit(4);
    int hour = h1 * 10 + h2, minute = m1 * 10 + m2;
    if (h1 >= 0 && h2 >= 0 && m1 >= 0 && m2 >= 0 && hour <= 23 && minute <= 59) {
      if (auto local = make_local_time(day.date, hour, minute)) {
        return ZonedInstant(Instant((*local - *day.steady_offset).time_since_epoch()), day.zone);
      }
    }
  }
  auto read = is_end ? parse_log_end_time(text, day.date, day.zone)
                     : parse_log_time(text, day.date, day.zone);
  if (!read) return std::nullopt;
  return *read;
}

std::optional<Day> read_day(Table& top) {
  auto date_text = take_text(top, "date");
  auto zone_name = take_text(top, "timezone");
  if (!date_text || !zone_name) return std::nullopt;
  auto date = parse_civil_date(*date_text);
  const TimeZone* zone = find_time_zone(*zone_name);
  if (!date || zone == nullptr) return std::nullopt;
  return Day{*date, zone, steady_offset(*date, zone)};
}

std::optional<Session> read_session(Table& table, const Day& day) {
  auto start = take_text(table, "start");
  if (!start) return std::nullopt;
  Session s;
  auto start_at = read_time(*start, day, false);
  if (!start_at) return std::nullopt;
  s.start = *start_at;
  if (auto end = take_text(table, "end")) {
    auto end_at = read_time(*end, day, true);
    if (!end_at) return std::nullopt;
    s.end = *end_at;
  }
  s.title = take_text_or(table, kTitleKeys.name, kTitleKeys.alias);
  s.role = take_text(table, "role");
  s.impact = take_text_or(table, kImpactKeys.name, kImpactKeys.alias);
  s.mode = take_text_or(table, kModeKeys.name, kModeKeys.alias);
  s.subject = take_text(table, "subject");
  s.trackers = take_trackers(table);
  s.note = take_text(table, "note");
  s.reflection_score = score(table);
  s.reflection = take_text(table, "reflection");
  return s;
}

// Reads the text into the top-level table and one table per `[[session]]`.
class LogReader {
 public:
  explicit LogReader(std::string_view text) : scan_(text) {}

  std::optional<Log> read() {
    while (true) {
      scan_.skip_blanks();
      if (scan_.at_end()) break;
      char c = scan_.peek();
      if (c == '\n' || c == '#') {
        scan_.skip_line();
      } else if (c == '[') {
        if (!scan_.take("[[session]]") || !scan_.line_end() || !close_table()) return std::nullopt;
        in_session_ = true;
      } else if (!key_line()) {
        return std::nullopt;
      }
    }
    if (!close_table()) return std::nullopt;
    return Log(day_->date, day_->zone, std::move(sessions_));
  }

 private:
  bool key_line() {
    Entry entry;
    if (!scan_.key(entry.key)) return false;
    scan_.skip_blanks();
    if (!scan_.take("=")) return false;
    scan_.skip_blanks();
    if (!scan_.value(entry.value) || !scan_.line_end()) return false;
    Table& table = in_session_ ? session_ : top_;
    if (find(table, entry.key) != nullptr) return false;
    // A top-level "session" or "timeline" would clash with, or stand in for,
    // the session tables: the general reader decides.
    if (!in_session_ && (entry.key == "session" || entry.key == "timeline")) return false;
    table.push_back(std::move(entry));
    return true;
  }

  // Ends the table being read: the top level gives the day, a session table
  // a session.
  bool close_table() {
    if (!keeps_every_value(in_session_ ? session_ : top_, in_session_)) return false;
    if (!in_session_) {
      day_ = read_day(top_);
      return day_.has_value();
    }
    auto session = read_session(session_, *day_);
    if (!session) return false;
    sessions_.push_back(std::move(*session));
    session_.clear();
    return true;
  }

  Scanner scan_;
  Table top_;
  Table session_;
  bool in_session_ = false;
  std::optional<Day> day_;
  std::vector<Session> sessions_;
};

bool identical_instant(const ZonedInstant& a, const ZonedInstant& b) {
  return a.instant() == b.instant() && a.zone() == b.zone();
}

bool identical_session(const Session& a, const Session& b) {
  bool ends = a.end.has_value() == b.end.has_value() && (!a.end || identical_instant(*a.end, *b.end));
  return a == b && ends && identical_instant(a.start, b.start);
}

}  // namespace

std::optional<Log> read_log_fast(std::string_view text) {
  if (!plain_text(text)) return std::nullopt;
  return LogReader(text).read();
}

bool identical(const Log& a, const Log& b) {
  if (a.date() != b.date() || a.timezone() != b.timezone()) return false;
  if (a.timeline().size() != b.timeline().size()) return false;
  for (size_t i = 0; i < a.timeline().size(); ++i) {
    if (!identical_session(a.timeline()[i], b.timeline()[i])) return false;
  }
  return true;
}

}  // namespace quor
