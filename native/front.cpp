#include "front.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "handover.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/terminal.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/typed_dates.hpp"
#include "quor/utils/unicode_library.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::native {
namespace {

bool given(const CommandLine& line, const std::string& dest) {
  return line.values.contains(dest) || line.flags.contains(dest);
}

std::optional<std::string> value(const CommandLine& line, const std::string& dest) {
  auto found = line.values.find(dest);
  if (found == line.values.end()) return std::nullopt;
  return found->second.back();
}

// The options the core's front does not take (a time typed by the user is
// placed on its day in Python's words): such a line goes to the Python
// command, unless typed_date_refusal turns the time down first.
bool beyond_the_front(const CommandLine& line) {
  for (const char* dest : {"at", "since", "later", "allow_overlap"}) {
    if (given(line, dest)) return true;
  }
  return false;
}

// The time typed after --at (or its old name --since), when given.
std::optional<std::string> typed_time(const CommandLine& line) {
  if (auto at = value(line, "at")) return at;
  return value(line, "since");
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

front::FrontResult run(const Workspace& ws, const CommandLine& line) {
  ZonedInstant now = ws.now();
  bool force = line.flags.contains("force");
  if (line.command == "status") return front::status(ws, now);
  if (line.command == "stop") return front::stop(ws, now);
  if (line.command == "continue") return front::continue_(ws, now, value(line, "which"), force);
  front::StartValues values{value(line, "title"), value(line, "role"), value(line, "subject"),
                            value(line, "mode"), value(line, "impact"), {}, value(line, "note")};
  if (auto trackers = line.values.find("trackers"); trackers != line.values.end()) {
    values.trackers = trackers->second;
  }
  return front::start(ws, now, values, force);
}

struct Streams {
  bool out_terminal = ::isatty(STDOUT_FILENO) == 1;
  bool err_terminal = ::isatty(STDERR_FILENO) == 1;
  const char* no_color = std::getenv("NO_COLOR");

  void out(const front::Line& line) const {
    std::fputs(front::output_line(line.text, line.style, out_terminal,
                                  front::colour_wanted(out_terminal, no_color)).c_str(), stdout);
  }
  void warn(const std::string& text) const {
    std::fputs(front::warning_line(text, err_terminal,
                                   front::colour_wanted(err_terminal, no_color)).c_str(), stderr);
  }
  int fail(const front::Failure& failure) const {
    std::fflush(stdout);
    std::fputs(failure.line(err_terminal).c_str(), stderr);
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
  return result.failure ? streams.fail(*result.failure) : 0;
}

}  // namespace

Answer answer(const CommandLine& line) {
  std::optional<std::string> time = typed_time(line);
  if ((beyond_the_front(line) && !time) || !unicode_library_found()) return Answer{};
  // The root group's option, as the Python command passes it on to the core.
  if (line.ledger && !line.ledger->empty()) ::setenv("QUOR_DIR", line.ledger->c_str(), 1);
  Streams streams;
  try {
    Result<std::shared_ptr<Workspace>> ws = Workspace::create();
    if (!ws) return Answer{false, streams.fail(front::failure_of(ws.error()))};
    // One client's broken plan must not stop work for the others.
    (*ws)->plan_manager()->set_skip_unreadable(true);
    if (time) {
      // A numeric date both fronts refuse with the same line; any other
      // time is the Python command's to read.
      auto refusal = front::typed_date_refusal(*time, (*ws)->today());
      if (!refusal) return Answer{};
      return Answer{false, streams.fail(front::failure_of(*refusal))};
    }
    front::FrontResult result = run(**ws, line);
    if (result.handover) return Answer{};
    return Answer{false, print(result, **ws, streams)};
  } catch (const InternalFailure& failure) {
    return Answer{false, streams.fail(front::internal_failure_of(failure.what()))};
  }
}

}  // namespace quor::native
