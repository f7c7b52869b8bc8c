/*
 * Reads a TZif time-zone file into ZoneRules. parse reads the 44-byte header, then reads the
 * 32-bit data block for version 1 files. For later versions it skips that block, reads the second
 * header and the 64-bit block, and then reads the POSIX rule in the footer. Reader is a cursor
 * over the bytes that each step advances, so every step relies on the one before having consumed
 * exactly its own bytes.
 */
#include <cstring>
#include <limits>

#include "quor/utils/strings.hpp"
#include "utils/tzif.hpp"

namespace quor::tzif {
namespace {

constexpr size_t kHeaderSize = 44;

// A zone file that does not hold together.
std::unexpected<Error> malformed(std::string message) {
  return fail(ErrorCode::invalid_input, std::move(message));
}

struct Counts {
  uint32_t isut, isstd, leap, time, type, chars;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  size_t left() const { return bytes_.size() - pos_; }
  std::string_view take(size_t n) {
    std::string_view part = bytes_.substr(pos_, n);
    pos_ += n;
    return part;
  }
  uint64_t big_endian(size_t width) {
    uint64_t value = 0;
    for (unsigned char c : take(width)) value = value << 8 | c;
    return value;
  }
  std::string_view rest() const { return bytes_.substr(pos_); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

Result<std::pair<char, Counts>> header(Reader& in) {
  if (in.left() < kHeaderSize) return malformed("truncated TZif header");
  std::string_view head = in.take(kHeaderSize);
  if (!head.starts_with("TZif")) return malformed("not a TZif file");
  char version = head[4];
  if (version != '\0' && (version < '2' || version > '4')) return malformed("unknown TZif version");
  // The six counts start at byte 20 and take four bytes each, ending at byte 44.
  Reader counts(head.substr(20));
  Counts c;
  for (uint32_t* field : {&c.isut, &c.isstd, &c.leap, &c.time, &c.type, &c.chars}) {
    *field = static_cast<uint32_t>(counts.big_endian(4));
  }
  // Type indices are single bytes, which allows at most 256 types. The UT and standard indicator
  // arrays are either absent or hold one entry per type.
  if (c.type == 0 || c.type > 256 || c.chars == 0 || (c.isut != 0 && c.isut != c.type) ||
      (c.isstd != 0 && c.isstd != c.type)) {
    return malformed("inconsistent TZif counts");
  }
  return std::pair{version, c};
}

// The bytes of the data block after a header, for times `width` bytes wide.
uint64_t block_size(const Counts& c, size_t width) {
  // Each transition takes a time and a one-byte type index, each type takes 6 bytes, and each leap
  // record takes a time and a 4-byte count. With 2 transitions, 1 type, 4 chars and 4-byte times,
  // the size is 2*5 + 6 + 4 = 20.
  return uint64_t{c.time} * (width + 1) + uint64_t{c.type} * 6 + c.chars +
         uint64_t{c.leap} * (width + 4) + c.isstd + c.isut;
}

Result<LocalTimeType> local_type(Reader& in, std::string_view chars) {
  auto offset = static_cast<int32_t>(in.big_endian(4));
  auto is_dst = in.big_endian(1);
  auto index = in.big_endian(1);
  // The offset may not be INT32_MIN, the DST flag must be 0 or 1, and the abbreviation index must
  // fall inside the character block.
  if (offset == std::numeric_limits<int32_t>::min() || is_dst > 1 || index >= chars.size()) {
    return malformed("invalid TZif local time type");
  }
  std::string_view abbrev = chars.substr(index);
  // The abbreviation runs from the index to the next NUL, or to the end of the block if no NUL
  // follows.
  abbrev = abbrev.substr(0, abbrev.find('\0'));
  return LocalTimeType{std::chrono::seconds{offset}, is_dst == 1, std::string(abbrev)};
}

bool same_time(const LocalTimeType& a, const LocalTimeType& b) {
  return a.offset == b.offset && a.is_dst == b.is_dst && a.abbrev == b.abbrev;
}

// Files mark changes that change nothing (a new rule, the end of 32-bit
// time): a period runs on across them.
void drop_unchanging(ZoneRules& rules) {
  size_t kept = 0;
  for (size_t i = 0; i < rules.transitions.size(); ++i) {
    // Each transition is compared with the type in force before it, which is type 0 before the
    // first kept transition. With types A, B and a copy of A at index 2, transitions to 2 and then
    // to 1 keep only the one to 1.
    size_t before = kept == 0 ? 0 : rules.type_of[kept - 1];
    if (same_time(rules.types[before], rules.types[rules.type_of[i]])) continue;
    rules.transitions[kept] = rules.transitions[i];
    rules.type_of[kept++] = rules.type_of[i];
  }
  rules.transitions.resize(kept);
  rules.type_of.resize(kept);
}

Result<ZoneRules> block(Reader& in, const Counts& c, size_t width) {
  if (block_size(c, width) > in.left()) return malformed("truncated TZif data");
  if (c.leap != 0) return malformed("TZif files with leap seconds are not supported");
  ZoneRules rules;
  for (uint32_t i = 0; i < c.time; ++i) {
    uint64_t raw = in.big_endian(width);
    // 32-bit times are sign-extended, so raw 0xFFFFFFFF is one second before the epoch.
    int64_t at = width == 4 ? int64_t{static_cast<int32_t>(raw)} : static_cast<int64_t>(raw);
    date::sys_seconds instant{std::chrono::seconds{at}};
    // Times must strictly increase, so a repeated time counts as out of order.
    if (!rules.transitions.empty() && instant <= rules.transitions.back()) {
      return malformed("TZif transitions out of order");
    }
    rules.transitions.push_back(instant);
  }
  for (uint32_t i = 0; i < c.time; ++i) {
    auto type = in.big_endian(1);
    if (type >= c.type) return malformed("invalid TZif transition type");
    rules.type_of.push_back(static_cast<uint8_t>(type));
  }
  Reader types(in.take(uint64_t{c.type} * 6));
  std::string_view chars = in.take(c.chars);
  for (uint32_t i = 0; i < c.type; ++i) {
    LocalTimeType type = QUOR_TRY(local_type(types, chars));
    rules.types.push_back(std::move(type));
  }
  // The indicator bytes are skipped to leave the cursor at the footer.
  in.take(c.isstd + c.isut);
  drop_unchanging(rules);
  return rules;
}

// "\nTZ\n" after the second data block; an unreadable rule is dropped (the
// last transition's type then holds on), an empty one means none.
std::optional<PosixZone> footer(std::string_view rest) {
  if (rest.size() < 2 || rest[0] != '\n') return std::nullopt;
  size_t end = rest.find('\n', 1);
  if (end == std::string_view::npos || end == 1) return std::nullopt;
  auto zone = parse_posix(rest.substr(1, end - 1));
  if (!zone) return std::nullopt;
  return *zone;
}

}  // namespace

Result<ZoneRules> parse(std::string_view bytes) {
  Reader in(bytes);
  auto first = QUOR_TRY(header(in));
  auto [version, counts] = first;
  if (version == '\0') return block(in, counts, 4);
  // Version 2 and later repeat the data with 64-bit times: skip the first copy.
  if (block_size(counts, 4) > in.left()) return malformed("truncated TZif data");
  in.take(block_size(counts, 4));
  auto second = QUOR_TRY(header(in));
  ZoneRules rules = QUOR_TRY(block(in, second.second, 8));
  rules.footer = footer(in.rest());
  return rules;
}

}  // namespace quor::tzif
