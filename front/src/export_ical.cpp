// The iCalendar export (export_formats.hpp): events folded and escaped as
// calendar applications read them.
#include <cstdio>

#include "export_formats.hpp"
#include "quor/utils/crypto.hpp"

namespace quor::front {
namespace {

// Written as the calendar's PRODID line.
constexpr const char* kProductId = "-//quor//quor command//EN";

std::string escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Backslash, semicolon and comma are escaped with a backslash. A CRLF pair becomes a single
    // \n, and a lone CR or LF each becomes one \n.
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The length of a UTF-8 sequence, judged from its lead byte. A stray continuation byte counts as
// 1, so malformed text moves forward one byte at a time.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The line in pieces of at most 75 octets (74 after the first, which a
// continuation's blank makes 75), each ended by CRLF.
std::string folded(const std::string& line) {
  if (line.size() <= 75) return line + "\r\n";  // most lines: nothing to fold
  std::string out, piece;
  bool first = true;
  for (size_t i = 0; i < line.size();) {
    // Capped at the bytes left, so a sequence cut short at the end of the line never reads past
    // it.
    size_t width = std::min(sequence_length(static_cast<unsigned char>(line[i])), line.size() - i);
    // Example: an 80-byte ASCII line gives a first piece of 75 bytes, then CRLF and a blank, then
    // the last 5 bytes. A character that would cross the limit moves whole to the next piece.
    if (piece.size() + width > (first ? 75u : 74u)) {
      out += piece + "\r\n ";
      piece.clear();
      first = false;
    }
    piece.append(line, i, width);
    i += width;
  }
  return out + piece + "\r\n";
}

std::string uid(const Session& s) {
  // The same start and title always give the same UID: the first 32 hex digits of the digest. Two
  // sessions with the same start and title share a UID.
  Sha256Digest digest = sha256(utc_stamp(s.start) + "|" + s.title.value_or(""));
  return to_hex(digest).substr(0, 32) + "@quor";
}

std::string description(const Session& s) {
  std::vector<std::string> lines;
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"role", &s.role}, {"subject", &s.subject}, {"mode", &s.mode}, {"impact", &s.impact}};
  for (const auto& [name, value] : fields) {
    if (*value && !(*value)->empty()) lines.push_back(std::string(name) + ": " + **value);
  }
  if (!s.trackers.empty()) {
    std::string joined;
    for (const std::string& t : s.trackers) joined += (joined.empty() ? "" : ", ") + t;
    lines.push_back("trackers: " + joined);
  }
  if (s.note && !s.note->empty()) lines.push_back(*s.note);
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

void add_event(std::vector<std::string>& lines, const Session& s, const std::string& stamp) {
  std::string title = s.title && !s.title->empty() ? *s.title : "(untitled)";
  lines.insert(lines.end(), {"BEGIN:VEVENT", "UID:" + uid(s), "DTSTAMP:" + stamp,
                             "DTSTART:" + utc_stamp(s.start), "DTEND:" + utc_stamp(*s.end),
                             "SUMMARY:" + escaped(title)});
  if (std::string text = description(s); !text.empty()) {
    lines.push_back("DESCRIPTION:" + escaped(text));
  }
  if (s.role && !s.role->empty()) lines.push_back("CATEGORIES:" + escaped(*s.role));
  lines.push_back("END:VEVENT");
}

}  // namespace

std::string utc_stamp(const ZonedInstant& at) {
  // Fractional seconds are dropped. The day and the time of day are then split in UTC.
  auto seconds = date::floor<std::chrono::seconds>(at.instant());
  auto day = date::floor<date::days>(seconds);
  date::year_month_day ymd(day);
  date::hh_mm_ss<std::chrono::seconds> time(seconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string ical_text(const std::vector<Session>& sessions, const ZonedInstant& now) {
  std::vector<std::string> lines{"BEGIN:VCALENDAR", "VERSION:2.0",
                                 std::string("PRODID:") + kProductId, "CALSCALE:GREGORIAN"};
  // The stamp is computed once, so every event carries the same DTSTAMP.
  std::string stamp = utc_stamp(now);
  for (const Session& s : sessions) {
    if (s.end) add_event(lines, s, stamp);
  }
  lines.push_back("END:VCALENDAR");
  std::string out;
  // Folding is applied to every line, so each line ends in CRLF even when it needs no folding.
  for (const std::string& line : lines) out += folded(line);
  return out;
}

}  // namespace quor::front
