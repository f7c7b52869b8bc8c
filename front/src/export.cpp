#include "quor/front/export.hpp"

#include <algorithm>
#include <chrono>

#include "common.hpp"
#include "json_text.hpp"
#include "range_days.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::front {

namespace {

constexpr const char* kCsvHeader =
    "date,start,end,minutes,title,role,subject,mode,impact,trackers,note,reflection_score,"
    "reflection\n";

// As ISO 8601 with its offset: a fraction only when there is one, in
// microseconds (truncated), as a Python datetime writes itself.
std::string iso_text(const ZonedInstant& at) {
  std::string text = format_rfc3339(at);  // "YYYY-MM-DDTHH:MM:SS[.digits]+HH:MM"
  if (text.size() <= 19 || text[19] != '.') return text;
  size_t offset = text.find_first_of("+-", 20);
  std::string digits = text.substr(20, offset - 20);
  digits.resize(9, '0');
  digits.resize(6);
  std::string fraction = digits == "000000" ? "" : "." + digits;
  return text.substr(0, 19) + fraction + text.substr(offset);
}

void add_csv_row(std::string& text, CivilDate day, const Session& s) {
  std::string trackers;
  for (const std::string& t : s.trackers) trackers += (trackers.empty() ? "" : ";") + t;
  std::string minutes;
  if (s.end) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*s.end - s.start).count();
    minutes = std::to_string(std::max<std::int64_t>(seconds, 0) / 60);
  }
  std::string score = s.reflection_score ? std::to_string(*s.reflection_score) : "";
  const std::string fields[] = {day.to_string(), iso_text(s.start), s.end ? iso_text(*s.end) : "",
                                minutes, s.title.value_or(""), s.role.value_or(""),
                                s.subject.value_or(""), s.mode.value_or(""),
                                s.impact.value_or(""), trackers, s.note.value_or(""), score,
                                s.reflection.value_or("")};
  bool first = true;
  for (const std::string& field : fields) {
    text += (first ? "" : ",") + csv_field(field);
    first = false;
  }
  text += '\n';
}

// One session as json.dumps(indent=2) writes it inside the list.
void add_json_item(std::string& text, CivilDate day, const Session& s) {
  std::vector<std::pair<std::string, std::string>> members{{"date", json_string(day.to_string())}};
  auto add = [&](const char* key, const std::optional<std::string>& value) {
    if (value) members.emplace_back(key, json_string(*value));
  };
  add("title", s.title);
  add("role", s.role);
  add("impact", s.impact);
  add("mode", s.mode);
  add("subject", s.subject);
  if (!s.trackers.empty()) {
    std::string list = "[";
    for (size_t i = 0; i < s.trackers.size(); ++i) {
      list += (i ? ",\n" : "\n") + std::string(6, ' ') + json_string(s.trackers[i]);
    }
    members.emplace_back("trackers", list + "\n    ]");
  }
  members.emplace_back("start", json_string(format_rfc3339(s.start)));
  if (s.end) members.emplace_back("end", json_string(format_rfc3339(*s.end)));
  add("note", s.note);
  if (s.reflection_score) members.emplace_back("reflection_score",
                                               std::to_string(*s.reflection_score));
  add("reflection", s.reflection);
  text += text.size() > 1 ? ",\n  {" : "\n  {";
  for (size_t i = 0; i < members.size(); ++i) {
    text += (i ? ",\n" : "\n") + std::string(4, ' ') + json_string(members[i].first) + ": " +
            members[i].second;
  }
  text += "\n  }";
}

}  // namespace

Result<Exported> export_text(const Workspace& ws, std::optional<CivilDate> first,
                             std::optional<CivilDate> last, ExportFormat format) {
  auto days = read_range_days(ws, first, last);
  if (!days) return std::unexpected(days.error());
  Exported out;
  out.text = format == ExportFormat::kCsv ? kCsvHeader : "[";
  for (const Log& log : days->logs) {
    for (const Session& s : rows(log)) {
      if (format == ExportFormat::kCsv) {
        add_csv_row(out.text, log.date(), s);
      } else {
        add_json_item(out.text, log.date(), s);
      }
      ++out.sessions;
    }
  }
  if (format == ExportFormat::kJson) out.text += out.sessions ? "\n]\n" : "]\n";
  if (!days->unreadable.empty()) out.incomplete = incomplete(days->unreadable);
  return out;
}

FrontResult export_command(const Workspace& ws, std::optional<CivilDate> first,
                           std::optional<CivilDate> last, ExportFormat format) {
  auto exported = export_text(ws, first, last, format);
  if (!exported) return failed(FrontResult{}, exported.error());
  FrontResult result;
  result.out.push_back({std::move(exported->text), "raw"});
  result.failure = std::move(exported->incomplete);
  return result;
}

}  // namespace quor::front
