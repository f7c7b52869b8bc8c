/*
 * Exports a range of days as text. export_text reads the range and notes unreadable days as an
 * incomplete result. It builds CSV and JSON here session by session, counting the sessions as it
 * goes, and hands the whole list of sessions to the iCalendar, Timewarrior and Watson writers.
 * export_command returns the text raw for printing, or writes it to the named file and reports the
 * count. Either way, an incomplete range is reported as the result's failure.
 */
#include "quor/front/export.hpp"

#include <algorithm>
#include <chrono>

#include <filesystem>

#include "common.hpp"
#include "export_formats.hpp"
#include "json_text.hpp"
#include "range_days.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::front {

namespace {

// The column order matches the fields array in add_csv_row.
constexpr const char* kCsvHeader =
    "date,start,end,minutes,title,role,subject,mode,impact,trackers,note,reflection_score,"
    "reflection\n";

// As ISO 8601 with its offset: a fraction only when there is one, in
// microseconds (truncated), as a Python datetime writes itself.
std::string iso_text(const ZonedInstant& at) {
  std::string text = format_rfc3339(at);  // "YYYY-MM-DDTHH:MM:SS[.digits]+HH:MM"
  // Index 19 is just past "YYYY-MM-DDTHH:MM:SS". A stamp without a fraction is returned unchanged.
  if (text.size() <= 19 || text[19] != '.') return text;
  size_t offset = text.find_first_of("+-", 20);
  std::string digits = text.substr(20, offset - 20);
  // Example: ".5+01:00" gives the digits "5", padded to "500000000" and cut to "500000", so the
  // text ends ".500000+01:00". A fraction below a microsecond cuts to "000000" and is dropped.
  digits.resize(9, '0');
  digits.resize(6);
  std::string fraction = digits == "000000" ? "" : "." + digits;
  return text.substr(0, 19) + fraction + text.substr(offset);
}

void add_csv_row(std::string& text, CivilDate day, const Session& s) {
  std::string trackers;
  // Trackers go into one field, joined with semicolons.
  for (const std::string& t : s.trackers) trackers += (trackers.empty() ? "" : ";") + t;
  std::string minutes;
  if (s.end) {
    // Minutes are given only for closed sessions: whole minutes, truncated, with a negative length
    // clamped to 0. For example, 89 s gives "1".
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

// One session as json.dumps(indent=2) writes it inside the list, appended
// in place: five years are some 15,000 of them.
void add_json_item(std::string& text, CivilDate day, const Session& s) {
  // The text starts as "[", so a size of 1 means no item has been written yet. Every later item is
  // preceded by a comma.
  text += text.size() > 1 ? ",\n  {\n    \"date\": " : "\n  {\n    \"date\": ";
  append_json_string(text, day.to_string());
  auto member = [&text](std::string_view key) {
    text += ",\n    \"";
    text += key;  // the keys are plain ASCII words
    text += "\": ";
  };
  // A value that is absent leaves its key out entirely. An empty string is still written.
  auto add = [&](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    member(key);
    append_json_string(text, *value);
  };
  add("title", s.title);
  add("role", s.role);
  add("impact", s.impact);
  add("mode", s.mode);
  add("subject", s.subject);
  if (!s.trackers.empty()) {
    member("trackers");
    text += '[';
    for (size_t i = 0; i < s.trackers.size(); ++i) {
      text += i ? ",\n      " : "\n      ";
      append_json_string(text, s.trackers[i]);
    }
    text += "\n    ]";
  }
  member("start");
  // Start and end use format_rfc3339 as it is, unlike the CSV columns, which go through iso_text.
  append_json_string(text, format_rfc3339(s.start));
  if (s.end) {
    member("end");
    append_json_string(text, format_rfc3339(*s.end));
  }
  add("note", s.note);
  if (s.reflection_score) {
    member("reflection_score");
    text += std::to_string(*s.reflection_score);
  }
  add("reflection", s.reflection);
  text += "\n  }";
}

// The file written whole in place of what it held; its folder must exist,
// as for any file a person names, rather than be made on a typo.
Status write_export(const std::string& path, const std::string& text, unsigned mode) {
  std::filesystem::path file(path);
  // Taking the absolute path first lets a bare file name check the current folder instead of an
  // empty parent.
  std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
  std::error_code error;
  // The error_code overload turns a folder that cannot be examined into a not_found failure
  // instead of an exception.
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(Error(ErrorCode::not_found, format("Cannot write {}: no folder {}", path, folder.string())));
  }
  return write_file_atomically(file, text, mode);
}

}  // namespace

std::optional<ExportFormat> export_format_named(std::string_view name) {
  if (name == "csv") return ExportFormat::kCsv;
  if (name == "json") return ExportFormat::kJson;
  if (name == "ical") return ExportFormat::kIcal;
  if (name == "timewarrior") return ExportFormat::kTimewarrior;
  if (name == "watson") return ExportFormat::kWatson;
  return std::nullopt;
}

Result<Exported> export_text(const Workspace& ws, const ZonedInstant& now,
                             std::optional<CivilDate> first, std::optional<CivilDate> last,
                             ExportFormat format) {
  auto days = read_range_days(ws, first, last);
  if (!days) return std::unexpected(days.error());
  Exported out;
  if (!days->unreadable.empty()) out.incomplete = incomplete(days->unreadable);
  // These formats take every session at once, so the Timewarrior and Watson writers can join the
  // per-day pieces of a session carried over midnight.
  if (format != ExportFormat::kCsv && format != ExportFormat::kJson) {
    std::vector<Session> sessions;
    for (const Log& log : days->logs) {
      for (Session& s : rows(log)) sessions.push_back(std::move(s));
    }
    out.sessions = sessions.size();
    out.text = format == ExportFormat::kIcal          ? ical_text(sessions, now)
               : format == ExportFormat::kTimewarrior ? timewarrior_text(sessions)
                                                      : watson_text(sessions);
    return out;
  }
  // An empty range gives "[]\n" in JSON and only the header line in CSV.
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
  return out;
}

FrontResult export_command(const Workspace& ws, const ZonedInstant& now,
                           const ExportOptions& options) {
  auto exported = export_text(ws, now, options.first, options.last, options.format);
  if (!exported) return failed(FrontResult{}, exported.error());
  FrontResult result;
  if (!options.output) {
    // The text is printed exactly as exported, without a trailing message.
    result.out.push_back({std::move(exported->text), "raw"});
  } else if (Status written = write_export(*options.output, exported->text, options.file_mode);
             !written) {
    return failed(std::move(result), written.error());
  } else {
    result.out.push_back(
        {format("Exported {} sessions to {}", exported->sessions, *options.output), ""});
  }
  // Unreadable days are reported even after the text was printed or written.
  result.failure = std::move(exported->incomplete);
  return result;
}

}  // namespace quor::front
