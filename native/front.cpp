#include "front.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "handover.hpp"
#include "views.hpp"
#include "quor/front/command_table.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/history.hpp"
#include "quor/front/ledger_home.hpp"
#include "quor/front/recording.hpp"
#include "quor/front/terminal.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/typed_dates.hpp"
#include "quor/history/library.hpp"
#include "quor/history/move.hpp"
#include "quor/history/recording.hpp"
#include "quor/storage/change_journal.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/unicode_library.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::native {
namespace {

std::optional<std::string> value(const CommandLine& line, const std::string& dest) {
  auto found = line.values.find(dest);
  if (found == line.values.end()) return std::nullopt;
  return found->second.back();
}

// The moment typed after --at (start's old --since too), as the Python
// command takes it: an empty text is none for start and continue, and now
// for stop.
std::optional<std::string> typed_time(const CommandLine& line) {
  auto at = value(line, "at");
  if (line.command == "stop") return at;
  if (at && !at->empty()) return at;
  auto since = line.command == "start" ? value(line, "since") : std::nullopt;
  if (since && !since->empty()) return since;
  return std::nullopt;
}

front::StatusForm status_form(const CommandLine& line) {
  if (line.flags.contains("quiet")) return front::StatusForm::kQuiet;
  if (line.flags.contains("as_json")) return front::StatusForm::kJson;
  return front::StatusForm::kText;
}

front::FrontResult failed(const Error& error) {
  front::FrontResult result;
  result.failure = front::failure_of(error);
  return result;
}

// Names the Unicode library to the core where it is loaded on first use;
// false when it is missing (then text that needs it could not be shown).
bool unicode_library_found() {
#ifdef QUOR_UNICODE_LIBRARY
  std::filesystem::path path(QUOR_UNICODE_LIBRARY);
  if (path.is_relative()) path = std::filesystem::path(self_path()).parent_path() / path;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  set_unicode_library_path(path.lexically_normal().string());
#endif
  return true;
}

// The views: `quor day`, `week` and `month`, in a pipe or on a terminal. A
// typed day or period that does not read is a usage error the Python
// command words (it is handed over); one the date policy refuses is refused
// here alike.
std::variant<CivilDate, front::FrontResult> viewed_day(const Workspace& ws, const CommandLine& line,
                                                       CivilDate today) {
  auto text = value(line, "when");
  if (!text) return today;
  if (line.command != "day") {
    if (auto period = front::read_period(*text, today, ws.zone())) return period->first;
  }
  if (auto refusal = front::typed_date_refusal(*text, today)) return failed(*refusal);
  if (line.command == "day") {
    if (auto date = front::read_day(*text, today, ws.zone())) return *date;
  }
  front::FrontResult handover;
  handover.handover = true;
  return handover;
}

front::FrontResult view(const Workspace& ws, const CommandLine& line, const ZonedInstant& now) {
  auto day = viewed_day(ws, line, now.local_date());
  if (auto* done = std::get_if<front::FrontResult>(&day)) return std::move(*done);
  CivilDate date = std::get<CivilDate>(day);
  front::Screen screen = front::screen_of(STDOUT_FILENO, std::getenv("NO_COLOR"));
  if (line.command == "day") return front::day(ws, now, date, screen);
  auto by = value(line, "by");
  if (line.command == "week") return front::week(ws, now, date, by, screen);
  return front::month(ws, now, date, by, screen);
}

front::StartValues start_values(const CommandLine& line) {
  front::StartValues values{value(line, "title"), value(line, "role"), value(line, "subject"),
                            value(line, "mode"), value(line, "impact"), {}, value(line, "note")};
  if (auto trackers = line.values.find("trackers"); trackers != line.values.end()) {
    values.trackers = trackers->second;
  }
  return values;
}

// A typed moment, or the result to end with: the refusal of a date that
// reads two ways, else the line handed over (the Python command words the
// usage error).
std::variant<front::TypedMoment, front::FrontResult> moment_of(
    const std::string& text, CivilDate today, const ZonedInstant& now,
    const front::MomentOptions& options) {
  auto moment = front::read_moment(text, today, now, options);
  if (moment) return std::move(*moment);
  if (front::typed_date_refusal(text, today)) return failed(moment.error());
  front::FrontResult handover;
  handover.handover = true;
  return handover;
}

// `quor track FROM TO`: TO read on FROM's day, or on the next when it is a
// bare clock time before FROM; the warnings of each reading first.
front::FrontResult track(const Workspace& ws, const CommandLine& line, CivilDate today,
                         const ZonedInstant& now) {
  bool later = line.flags.contains("later");
  std::string to_text = value(line, "end_text").value_or("");
  std::vector<std::string> warnings;
  auto ended = [&warnings](front::FrontResult result) {
    result.err.insert(result.err.begin(), warnings.begin(), warnings.end());
    return result;
  };
  auto from = moment_of(value(line, "start_text").value_or(""), today, now,
                        {std::nullopt, false, later});
  if (auto* done = std::get_if<front::FrontResult>(&from)) return std::move(*done);
  ZonedInstant start = std::get<front::TypedMoment>(from).at;
  warnings = std::get<front::TypedMoment>(from).warnings;
  auto to = moment_of(to_text, today, now, {start.local_date(), true, later});
  for (bool again = true;; again = false) {
    if (auto* done = std::get_if<front::FrontResult>(&to)) return ended(std::move(*done));
    const front::TypedMoment& end = std::get<front::TypedMoment>(to);
    warnings.insert(warnings.end(), end.warnings.begin(), end.warnings.end());
    if (!again || !front::end_on_next_day(to_text, start, end.at)) break;
    to = moment_of(to_text, today, now, {start.local_date().add_days(1), false, later});
  }
  return ended(front::track(ws, now, start, std::get<front::TypedMoment>(to).at,
                            start_values(line), line.flags.contains("force"),
                            line.flags.contains("allow_overlap")));
}

front::FrontResult run_command(const Workspace& ws, const CommandLine& line,
                               const ZonedInstant& now, const std::optional<ZonedInstant>& at) {
  bool force = line.flags.contains("force");
  if (line.command == "day" || line.command == "week" || line.command == "month") {
    return view(ws, line, now);
  }
  if (line.command == "report") return report(ws, line, now);
  if (line.command == "export") return export_(ws, line, now);
  if (line.command == "sessions") return sessions(ws, line, now);
  if (line.command == "gaps") return gaps(ws, line, now);
  if (line.command == "plans") return plans(ws, line);
  if (line.command == "status") return front::status(ws, now, status_form(line));
  if (line.command == "cancel") return front::cancel(ws, now);
  if (line.command == "stop") {
    if (!at) return front::stop(ws, now);
    return front::stop_at(ws, now, *at, line.flags.contains("allow_overlap"));
  }
  if (line.command == "continue") {
    return front::continue_(ws, now, value(line, "which"), force, at);
  }
  return front::start(ws, now, start_values(line), force, at);
}

// The command with its typed moment read first, whose warnings come before
// the command's own. A moment that does not read is the Python command's to
// word (a usage error); one the date policy refuses is refused here alike.
front::FrontResult run(const Workspace& ws, const CommandLine& line) {
  CivilDate today = ws.today();  // read before now, as the Python command does
  ZonedInstant now = ws.now();
  if (line.command == "track") return track(ws, line, today, now);
  std::optional<std::string> text = typed_time(line);
  if (!text) return run_command(ws, line, now, std::nullopt);
  front::MomentOptions options{std::nullopt, line.command == "stop", line.flags.contains("later")};
  auto moment = moment_of(*text, today, now, options);
  if (auto* done = std::get_if<front::FrontResult>(&moment)) return std::move(*done);
  const front::TypedMoment& typed = std::get<front::TypedMoment>(moment);
  front::FrontResult result = run_command(ws, line, now, typed.at);
  result.err.insert(result.err.begin(), typed.warnings.begin(), typed.warnings.end());
  return result;
}

std::string crlf_as_lf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

struct Streams {
  bool out_terminal = ::isatty(STDOUT_FILENO) == 1;
  bool err_terminal = ::isatty(STDERR_FILENO) == 1;
  const char* no_color = std::getenv("NO_COLOR");

  void out(const front::Line& line) const {
    if (line.drawn) {
      std::fputs((line.text + "\n").c_str(), stdout);
      return;
    }
    if (line.style == "raw") {  // CSV, JSON: as they are, but for a terminal
      std::fputs(out_terminal ? front::visible_lines(crlf_as_lf(line.text)).c_str()
                              : line.text.c_str(), stdout);
      return;
    }
    std::fputs(front::output_line(line.text, line.style, out_terminal,
                                  front::colour_wanted(out_terminal, no_color)).c_str(), stdout);
  }
  void warn(const std::string& text) const {
    std::fputs(front::warning_line(text, err_terminal,
                                   front::colour_wanted(err_terminal, no_color)).c_str(), stderr);
  }
  int fail(const front::Failure& failure) const {
    std::fflush(stdout);
    std::fputs(failure.line().c_str(), stderr);
    return failure.exit_code;
  }
};

// Plan files the command left out, named relative to the ledger, as every
// command of the Python command names them when it ends.
void warn_skipped_plans(const Workspace& ws, const Streams& streams) {
  std::string base = ws.storage()->base_dir().string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  base += '/';
  for (const SkippedPlanFile& skipped : ws.plan_manager()->take_skipped_files()) {
    std::string path = skipped.path.string();
    std::string name = path.starts_with(base) ? path.substr(base.size()) : path;
    streams.warn(front::skipped_plan_warning(name, skipped.reason));
  }
}

int print(const front::FrontResult& result, const Workspace& ws, const Streams& streams) {
  // A reader that went away (`quor status | head -0`) ends the command
  // quietly with status 1, as it ends the Python command.
  std::signal(SIGPIPE, SIG_IGN);
  for (const front::Line& line : result.out) streams.out(line);
  if (std::fflush(stdout) != 0) return 1;
  for (const std::string& warning : result.err) streams.warn(warning);
  warn_skipped_plans(ws, streams);
  return result.failure ? streams.fail(*result.failure) : result.exit_status;
}

// Names the history library to the core where it is loaded on first use,
// as the Unicode library is named.
void name_history_library() {
#ifdef QUOR_HISTORY_LIBRARY
  std::filesystem::path path(QUOR_HISTORY_LIBRARY);
  if (path.is_relative()) path = std::filesystem::path(self_path()).parent_path() / path;
  set_history_library_path(path.lexically_normal().string());
#endif
}

}  // namespace

bool completed_interrupted_sync(const std::string& ledger) {
  if (!history::move_pending(ledger)) return true;
  name_history_library();
  auto storage = FileSystemStorage::at_path(ledger);
  Result<UpdateLock> lock = storage->lock_for_update();
  return lock && history::complete_move(ledger).has_value();
}

namespace {

// The change the command made, committed to the ledger's history as the
// Python command commits it; a failure to record is a warning.
void record(const CommandLine& line, std::span<const std::string> args,
            const front::FrontResult& result, const Workspace& ws) {
  // The words after the command's name, as the Python command names them.
  std::vector<std::string> after;
  if (line.name_at < args.size()) after.assign(args.begin() + line.name_at + 1, args.end());
  std::string subject = front::history_subject(result.changes, line.command, after);
  std::optional<std::string> warning =
      front::record_history(*ws.storage(), take_change_journal(), subject);
  if (warning) std::fputs(warning->c_str(), stderr);
}

}  // namespace

bool answers(const CommandLine& line) {
  const front::CommandSpec* command = front::find_command(line.command);
  if (command == nullptr || command->front != front::Front::kNative) return false;
  for (const auto& [dest, items] : line.values) {
    if (!front::listed(command->native_values, dest)) return false;
  }
  for (const std::string& dest : line.flags) {
    if (!front::listed(command->native_values, dest)) return false;
  }
  return true;
}

Answer answer(const CommandLine& line, std::span<const std::string> args) {
  if (!answers(line) || !unicode_library_found()) return Answer{};
  // The root group's option, as the Python command passes it on to the core.
  if (line.ledger && !line.ledger->empty()) ::setenv("QUOR_DIR", line.ledger->c_str(), 1);
  Streams streams;
  try {
    Result<std::shared_ptr<Workspace>> ws = Workspace::create();
    if (!ws) return Answer{false, streams.fail(front::failure_of(ws.error()))};
    // One client's broken plan must not stop work for the others.
    (*ws)->plan_manager()->set_skip_unreadable(true);
    // A command that may change the ledger notes what it writes, for history.
    const front::CommandSpec* command = front::find_command(line.command);
    Result<bool> kept = front::has_history((*ws)->storage()->base_dir());
    bool history = command != nullptr && command->effect != front::Effect::kReads && kept && *kept;
    if (history) {
      name_history_library();
      start_change_journal();
    }
    front::FrontResult result = run(**ws, line);
    if (result.handover) return Answer{};
    int status = print(result, **ws, streams);
    if (history) record(line, args, result, **ws);
    return Answer{false, status};
  } catch (const InternalFailure& failure) {
    return Answer{false, streams.fail(front::internal_failure_of(failure.what()))};
  }
}

}  // namespace quor::native
