// The Timewarrior and Watson exports (export_formats.hpp): intervals joined
// across midnight, their tags, and the JSON each program reads.
#include <algorithm>
#include <chrono>

#include "export_formats.hpp"
#include "json_text.hpp"
#include "quor/front/vocabulary.hpp"
#include "quor/models/report_groups.hpp"
#include "quor/utils/crypto.hpp"

namespace quor::front {
namespace {

// Names Watson's frame ids (a version 5 UUID's namespace).
constexpr unsigned char kFrameIds[16] = {0x6f, 0x1b, 0x2c, 0x7e, 0x3a, 0x51, 0x4f, 0x0e,
                                         0x9d, 0x6a, 0x2b, 0x8c, 0x4e, 0x7f, 0x1a, 0x90};

// One exported stretch: the start of its first session, the end of its last joined piece (absent
// while that piece still runs), and the first session, whose values, tags and title describe the
// whole stretch.
struct Interval {
  ZonedInstant start;
  std::optional<ZonedInstant> end;
  const Session* session;
};

// Start and end are not compared here; intervals() checks separately that the previous piece ends
// exactly where the next begins.
bool same_values(const Session& a, const Session& b) {
  return a.title == b.title && a.role == b.role && a.subject == b.subject && a.mode == b.mode &&
         a.impact == b.impact && a.trackers == b.trackers && a.note == b.note;
}

// The sessions by start, each carried-over piece joined to the one before.
std::vector<Interval> intervals(const std::vector<Session>& sessions) {
  // These are pointers into `sessions`, so each Interval's session pointer is only usable while
  // that vector lives unchanged.
  std::vector<const Session*> ordered;
  for (const Session& s : sessions) ordered.push_back(&s);
  // stable_sort keeps sessions with equal starts in their given order, so the join below sees them
  // in a fixed order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Session* a, const Session* b) { return a->start < b->start; });
  std::vector<Interval> out;
  for (const Session* s : ordered) {
    // A piece joins only an interval that has ended exactly at its start and carries the same
    // values, so an open interval takes nothing after it. Example: 22:00–00:00 and 00:00–01:30
    // with equal values become one 22:00–01:30 interval described by the first piece.
    if (!out.empty() && out.back().end && *out.back().end == s->start &&
        same_values(*out.back().session, *s)) {
      // If the joined piece is still running, the interval's end becomes absent.
      out.back().end = s->end;
      continue;
    }
    out.push_back({s->start, s->end, s});
  }
  return out;
}

bool said(const std::vector<std::string>& tags, const std::string& value) {
  return std::find(tags.begin(), tags.end(), value) != tags.end();
}

// The session's own tags come first, then the named clients and the leftover field and tracker
// values, but clients only when there are leftovers; add() drops duplicates, keeping first
// positions.
std::vector<std::string> tags(const Session& s) {
  std::vector<std::string> own = session_tags(s);
  std::vector<std::string> values;
  // Role, subject, mode and impact count only when set and not empty.
  for (const auto* field : {&s.role, &s.subject, &s.mode, &s.impact}) {
    if (*field && !(*field)->empty()) values.push_back(**field);
  }
  // Trackers starting with kTagSource followed by ":" are skipped.
  std::string source = std::string(kTagSource) + ":";
  for (const std::string& t : s.trackers) {
    if (!t.starts_with(source)) values.push_back(t);
  }
  std::vector<std::string> extra;
  for (const std::string& v : values) {
    // A value is extra unless it, or its bare_value form, is already one of the own tags.
    if (!said(own, v) && !said(own, bare_value(v))) extra.push_back(v);
  }
  std::vector<std::string> out;
  auto add = [&out](const std::string& tag) {
    if (!said(out, tag)) out.push_back(tag);
  };
  for (const std::string& tag : own) add(tag);
  if (!extra.empty()) {
    for (const std::string& client : named_clients(s)) {
      // A client already among the own tags was added by the loop above.
      if (!said(own, client)) add(client);
    }
  }
  for (const std::string& tag : extra) add(tag);
  return out;
}

// The title, unless a tag says it (then it came from one), and the note.
std::string annotation(const Session& s, const std::vector<std::string>& tagged) {
  std::string out;
  // A title equal to one of the tags is left out, and only a note that is not empty is added.
  if (s.title && !said(tagged, *s.title)) out = *s.title;
  if (s.note && !s.note->empty()) out += (out.empty() ? "" : "; ") + *s.note;
  return out;
}

// Name-based UUID: SHA-1 of the 16 namespace bytes followed by `name`, with the version and
// variant bits set in the digest.
std::string frame_id(const std::string& name) {
  std::string data(reinterpret_cast<const char*>(kFrameIds), sizeof kFrameIds);
  auto digest = sha1_digest(data + name);
  // The high nibble of byte 6 becomes 5, the version.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
  // The top two bits of byte 8 become binary 10, the RFC 4122 variant.
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
  // Only the first 16 of SHA-1's 20 digest bytes are written.
  return to_hex(std::span<const unsigned char>(digest.data(), 16));
}

std::int64_t epoch_seconds(const ZonedInstant& at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.instant().time_since_epoch())
      .count();
}

}  // namespace

// Writes a JSON array with one object per line: start, then end only when closed, tags, and an
// annotation only when it is not empty; running intervals are kept without an end.
std::string timewarrior_text(const std::vector<Session>& sessions) {
  std::vector<std::string> lines;
  for (const Interval& i : intervals(sessions)) {
    std::string line = "{\"start\":" + json_string(utc_stamp(i.start));
    if (i.end) line += ",\"end\":" + json_string(utc_stamp(*i.end));
    std::vector<std::string> tagged = tags(*i.session);
    line += ",\"tags\":[";
    for (size_t k = 0; k < tagged.size(); ++k) line += (k ? "," : "") + json_string(tagged[k]);
    line += "]";
    if (std::string said = annotation(*i.session, tagged); !said.empty()) {
      line += ",\"annotation\":" + json_string(said);
    }
    lines.push_back(line + "}");
  }
  std::string out = "[\n";
  for (size_t k = 0; k < lines.size(); ++k) out += (k ? ",\n" : "") + lines[k];
  // With no intervals the result is "[\n]\n".
  return out + (lines.empty() ? "" : "\n") + "]\n";
}

// Writes each closed interval as a Watson frame array: start and end seconds, project, frame id,
// tags, and the end seconds again as the last field.
std::string watson_text(const std::vector<Session>& sessions) {
  std::vector<std::string> frames;
  for (const Interval& i : intervals(sessions)) {
    // Running intervals are skipped, since each frame needs an end.
    if (!i.end) continue;
    const Session& s = *i.session;
    // A missing or empty title makes the project "untitled".
    std::string project = s.title && !s.title->empty() ? *s.title : "untitled";
    std::string start = std::to_string(epoch_seconds(i.start));
    std::string end = std::to_string(epoch_seconds(*i.end));
    std::string tag_list = "[]";
    if (std::vector<std::string> tagged = tags(s); !tagged.empty()) {
      tag_list = "[";
      for (size_t k = 0; k < tagged.size(); ++k) {
        tag_list += (k ? ",\n   " : "\n   ") + json_string(tagged[k]);
      }
      tag_list += "\n  ]";
    }
    // The id is hashed from the start seconds and the project, so exporting again gives the same
    // ids, and two frames with the same start and project get the same one.
    frames.push_back(" [\n  " + start + ",\n  " + end + ",\n  " + json_string(project) +
                     ",\n  " + json_string(frame_id(start + " " + project)) + ",\n  " +
                     tag_list + ",\n  " + end + "\n ]");
  }
  // With no closed intervals the result is "[]\n", not the multi-line form.
  if (frames.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t k = 0; k < frames.size(); ++k) out += (k ? ",\n" : "") + frames[k];
  return out + "\n]\n";
}

}  // namespace quor::front
