// quor_core._front: the running-session commands and their words, for the
// `quor` command (the native front calls the same core functions). Private:
// an attribute of the module outside __all__.
#include <climits>

#include "python/datetime_convert.hpp"
#include "python/front_args.hpp"
#include "python/managers/plugin_manager.hpp"
#include "python/registry.hpp"
#include "python/models/py_session.hpp"
#include "python/workspace.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/corrections.hpp"
#include "quor/front/exit_status.hpp"
#include "quor/front/recording.hpp"
#include "quor/front/terminal.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/unconfirmed.hpp"
#include "quor/front/version_line.hpp"

namespace quor::py {

pyb::object result_to_py(const front::FrontResult& result) {
  pyb::list out;
  for (const auto& line : result.out) {
    out.append(pyb::make_tuple(line.text, line.style, pyb::bool_(line.drawn)));
  }
  // error and code start as None and are only replaced together when result.failure is set, so a
  // caller can test either one to see whether the command failed.
  pyb::object error = pyb::none(), code = pyb::none();
  if (result.failure) {
    error = pyb::str(result.failure->message);
    code = pyb::str(std::string(error_code_name(result.failure->code)));
  }
  // Builds the seven-tuple that every command here returns, in this order: a list of (text, style,
  // drawn) lines, the err list, the changes list, the failure's message, handover, the failure's
  // code name and the exit status.
  return pyb::make_tuple(out, str_list_to_py(result.err), str_list_to_py(result.changes), error,
                         pyb::bool_(result.handover), code, pyb::int_(result.exit_status));
}

namespace {

// A row number, a Python int of any size: one beyond 64 bits names no row of
// any day, so the core is handed the nearest bound and its digits.
front::RowNumber row_arg(pyb::handle value, const char* name) {
  // Only an int passes this check; a float or a str raises the argument type error before any
  // conversion, so 2.0 is refused rather than read as row 2.
  if (!PyLong_Check(value.ptr())) raise_arg_type(name, "int", value);
  int overflow = 0;
  // When the value leaves the long long range, overflow is set to +1 or -1 and the call returns -1
  // without an error. A -1 with an error set means the conversion itself failed, and only that
  // case rethrows.
  long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
  if (overflow == 0) return v;
  // Example: 2**70 sets overflow to 1, so the core gets LLONG_MAX together with the decimal digits
  // that str(value) gives. A large negative value gets LLONG_MIN instead.
  return {overflow > 0 ? LLONG_MAX : LLONG_MIN, pyb::str(value).cast<std::string>()};
}

// The ErrorCode named `name` as error_code_name writes it; unspecified for
// any other text.
ErrorCode error_code_named(std::string_view name) {
  // Each of the seven listed codes is tried in turn against its error_code_name text. The
  // comparison is exact, so a name outside these seven, or in another case, falls through to
  // unspecified.
  for (auto code : {ErrorCode::invalid_input, ErrorCode::not_found,
                    ErrorCode::changed_since_read, ErrorCode::conflict, ErrorCode::io,
                    ErrorCode::uninitialized, ErrorCode::refused}) {
    if (error_code_name(code) == name) return code;
  }
  return ErrorCode::unspecified;
}

// title, role, subject, mode, impact, trackers and note from a[first] on.
front::StartValues values_arg(const Args& a, size_t first) {
  // Reads seven arguments, a[first] to a[first + 6]. start passes first = 1, so its force and at
  // sit at a[8] and a[9]; track passes 3, so its force is a[10].
  return front::StartValues{to_opt_str(a[first], "title"),     to_opt_str(a[first + 1], "role"),
                            to_opt_str(a[first + 2], "subject"), to_opt_str(a[first + 3], "mode"),
                            to_opt_str(a[first + 4], "impact"),
                            to_str_list(a[first + 5], "trackers"),
                            to_opt_str(a[first + 6], "note")};
}

pyb::object start_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  front::StartValues values = values_arg(a, 1);
  // ws.now() is read once per call and handed to start together with the optional `at`, which
  // stays empty when the caller gave None.
  return result_to_py(front::start(ws, ws.now(), values, to_bool(a[8], "force"),
                                   to_opt_datetime(a[9], "at")));
}

pyb::object continue_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  return result_to_py(front::continue_(ws, ws.now(), to_opt_str(a[1], "which"),
                                       to_bool(a[2], "force"), to_opt_datetime(a[3], "at")));
}

// Binds one implementation as a module attribute. In this file, every command that takes a
// workspace is registered kBlocking and every pure text or table helper kPlain.
void add(pyb::module_& m, const char* name, const char* doc, Impl impl, unsigned flags) {
  m.attr(name) = make_function(m, doc, std::move(impl), flags);
}

void add_commands(pyb::module_& m) {
  add(m, "status",
      "status(ws, form='text')\n--\n\n`quor status` (form 'json' for --json, 'quiet' for "
      "-q): (out, err, changes, error, handover, code, exit status).",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        // form is optional and defaults to "text". Any string other than "json" or "quiet", such
        // as "yaml", also selects the text form.
        std::string form = a.given(1) ? to_str(a[1], "form") : "text";
        front::StatusForm shown = form == "json"    ? front::StatusForm::kJson
                                  : form == "quiet" ? front::StatusForm::kQuiet
                                                    : front::StatusForm::kText;
        // The status form is fixed before the core runs; the core gets the same now reading as
        // every other command here.
        return result_to_py(front::status(ws, ws.now(), shown));
      },
      kBlocking);
  add(m, "stop", "stop(ws)\n--\n\n`quor stop` without --at, as status.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        return result_to_py(front::stop(ws, ws.now()));
      },
      kBlocking);
  add(m, "start",
      "start(ws, title, role, subject, mode, impact, trackers, note, force, at=None)\n--\n\n"
      "`quor start`, now or at the aware datetime `at`, as status.",
      [](pyb::handle, const Args& a) { return start_py(a); }, kBlocking);
  add(m, "continue_", "continue_(ws, which, force, at=None)\n--\n\n`quor continue`, as start.",
      [](pyb::handle, const Args& a) { return continue_py(a); }, kBlocking);
  add(m, "long_running",
      "long_running(ws)\n--\n\nThe warnings of status about today's running session "
      "(ran too long, a threshold that is no positive number); none when today does not "
      "read, which the command's own reading names.",
      [](pyb::handle, const Args& a) -> pyb::object {
        const Workspace& ws = workspace_arg(a[0]);
        auto lines = front::long_running_warnings(ws, ws.now());
        // When the core yields no value because today's sessions do not read, the result is an
        // empty list, the same as no warnings.
        return str_list_to_py(lines ? *lines : std::vector<std::string>{});
      },
      kBlocking);
}

void add_texts(pyb::module_& m) {
  add(m, "duration", "duration(seconds)\n--\n\nH:MM, rounded toward zero.",
      [](pyb::handle, const Args& a) -> pyb::object {
        double seconds = to_float(a[0], "seconds");
        // The float seconds pass through a double duration. duration_cast drops any fraction below
        // a nanosecond; for example, 5400.5 s becomes 5400500000000 ns, which is handed whole to
        // duration_text.
        auto elapsed = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds));
        return pyb::str(front::duration_text(elapsed));
      },
      kPlain);
  add(m, "describe", "describe(session)\n--\n\nThe title and the set fields.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::describe(session_arg(a[0])));
      },
      kPlain);
  add(m, "named", "named(session)\n--\n\n'Title' or (untitled).",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::named(session_arg(a[0])));
      },
      kPlain);
  add(m, "output_line",
      "output_line(text, style, terminal, colour)\n--\n\nThe line as written, or None for a "
      "style outside the core's table.",
      [](pyb::handle, const Args& a) -> pyb::object {
        std::string style = to_str(a[1], "style");
        // The style is checked against the SGR table first, so an unknown style yields None and
        // never reaches output_line.
        if (!front::sgr_parameters(style)) return pyb::none();
        return pyb::str(front::output_line(to_str(a[0], "text"), style, to_bool(a[2], "terminal"),
                                           to_bool(a[3], "colour")));
      },
      kPlain);
  add(m, "visible_text",
      "visible_text(text, lines=False, marked=False)\n--\n\nThe text (str, or bytes as read "
      "from a file) with every control character, escape sequence and bidirectional override "
      "shown as an escape (\\x1b) instead of sent; `lines` keeps line breaks and tabs, "
      "`marked` (with lines) puts each escape between marks for review. Every text from a "
      "file, a user or a remote passes it before a terminal sees it.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // bytes are copied as raw bytes without decoding, so invalid UTF-8 read from a file still
        // reaches the escaper. Any other value must be a str.
        std::string text = PyBytes_Check(a[0].ptr()) ? a[0].cast<std::string>()
                                                      : to_str(a[0], "text");
        // None counts as False for both lines and marked.
        bool lines = !a[1].is_none() && to_bool(a[1], "lines");
        // A true marked is tested first and returns marked_lines whatever lines holds.
        if (!a[2].is_none() && to_bool(a[2], "marked")) return pyb::str(front::marked_lines(text));
        return pyb::str(lines ? front::visible_lines(text) : front::visible_text(text));
      },
      kPlain);
  add(m, "set_submission_runner",
      "set_submission_runner(runner)\n--\n\nHow a plugin submits from now on: "
      "runner(method, timesheet) in place of method(timesheet); None calls the method.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // The borrowed handle becomes an owned reference, so the runner object stays alive after
        // this call returns. None is handed on as it stands.
        set_submission_runner(pyb::reinterpret_borrow<pyb::object>(a[0]));
        return pyb::none();
      },
      kPlain);
  add(m, "failure_message",
      "failure_message(text, notes)\n--\n\nThe one line of a failure whose message is `text` "
      "and whose causes are `notes`, outermost first.",
      [](pyb::handle, const Args& a) -> pyb::object {
        std::vector<std::string> notes = to_str_list(a[1], "notes");
        // Rebuilds the error chain so that the innermost note is the Error's own message and text
        // is the outermost context. Example: notes [a, b, c] (outermost first) start Error(c),
        // then add b, then a, then text. With no notes, the Error is text alone and no context is
        // added.
        Error error(notes.empty() ? to_str(a[0], "text") : notes.back());
        for (auto note = notes.rbegin() + (notes.empty() ? 0 : 1); note != notes.rend(); ++note) {
          error.context(*note);
        }
        if (!notes.empty()) error.context(to_str(a[0], "text"));
        // Only the message of failure_of's result is returned; its code does not cross.
        return pyb::str(front::failure_of(error).message);
      },
      kPlain);
  add(m, "warning_line", "warning_line(text, terminal, colour)\n--\n\nA warning as written.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::warning_line(to_str(a[0], "text"), to_bool(a[1], "terminal"),
                                            to_bool(a[2], "colour")));
      },
      kPlain);
}

pyb::object modify_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  // Argument positions are: day 1, number 2, start 3, end 4, title to impact 5 to 9, trackers 10,
  // note 11, force 12, allow_overlap 13, set_trackers 14. Each optional field given as None stays
  // std::nullopt.
  front::FieldChanges changes{to_opt_str(a[5], "title"),   to_opt_str(a[6], "role"),
                              to_opt_str(a[7], "subject"), to_opt_str(a[8], "mode"),
                              to_opt_str(a[9], "impact"),  std::nullopt,
                              to_opt_str(a[11], "note")};
  // trackers is left empty in the initializer and set only when given. So None keeps the session's
  // trackers, while [] is a given, empty list.
  if (!a[10].is_none()) changes.trackers = to_str_list(a[10], "trackers");
  // replace_trackers is set from set_trackers whether or not trackers was given.
  changes.replace_trackers = to_bool(a[14], "set_trackers");
  return result_to_py(front::modify(ws, ws.now(), to_date(a[1], "day"), row_arg(a[2], "number"),
                                    to_opt_datetime(a[3], "start"), to_opt_datetime(a[4], "end"),
                                    changes, to_bool(a[12], "force"),
                                    to_bool(a[13], "allow_overlap")));
}

pyb::object move_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  // Unlike modify's start and end, the target `to` is required: it is read with to_datetime, not
  // to_opt_datetime.
  return result_to_py(front::move(ws, ws.now(), to_date(a[1], "day"), row_arg(a[2], "number"),
                                  to_datetime(a[3], "to"), to_bool(a[4], "force"),
                                  to_bool(a[5], "allow_overlap")));
}

// The corrections: each names a session by its day and row number, as status.
void add_corrections(pyb::module_& m) {
  add(m, "modify",
      "modify(ws, day, number, start, end, title, role, subject, mode, impact, trackers, note, "
      "force, allow_overlap, set_trackers)\n--\n\n`quor modify`: None leaves a value as it "
      "was; the trackers are added to the session's, or with set_trackers replace them.",
      [](pyb::handle, const Args& a) { return modify_py(a); }, kBlocking);
  add(m, "delete", "delete(ws, day, number)\n--\n\n`quor delete`.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        // Among the corrections, delete alone is not handed ws.now().
        return result_to_py(front::delete_(ws, to_date(a[1], "day"), row_arg(a[2], "number")));
      },
      kBlocking);
  add(m, "confirm",
      "confirm(ws, day, number)\n--\n\n`quor confirm`: a session the next start closed after "
      "it ran too long, kept as work.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        return result_to_py(
            front::confirm(ws, ws.now(), to_date(a[1], "day"), row_arg(a[2], "number")));
      },
      kBlocking);
  add(m, "split", "split(ws, day, number, at)\n--\n\n`quor split` at the aware datetime `at`.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        // `at` is required and aware; the session is named by the day and row number read through
        // row_arg, as in every correction.
        return result_to_py(front::split(ws, ws.now(), to_date(a[1], "day"),
                                         row_arg(a[2], "number"), to_datetime(a[3], "at")));
      },
      kBlocking);
  add(m, "join", "join(ws, day, number, allow_overlap)\n--\n\n`quor join`.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        return result_to_py(front::join(ws, ws.now(), to_date(a[1], "day"),
                                        row_arg(a[2], "number"), to_bool(a[3], "allow_overlap")));
      },
      kBlocking);
  add(m, "move",
      "move(ws, day, number, to, force, allow_overlap)\n--\n\n`quor move` to the aware "
      "datetime `to`.",
      [](pyb::handle, const Args& a) { return move_py(a); }, kBlocking);
}

pyb::object track_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  // fit None gives kNone, and "fill" and "adjust" map to their modes. Any other text, such as
  // "Fill", raises ValueError before track runs.
  auto fit = to_opt_str(a[12], "fit");
  front::Fit how = front::Fit::kNone;
  if (fit == "fill") {
    how = front::Fit::kFill;
  } else if (fit == "adjust") {
    how = front::Fit::kAdjust;
  } else if (fit) {
    throw pyb::value_error("fit must be None, fill or adjust");
  }
  // Argument positions are: start 1, end 2, the seven values 3 to 9, force 10, allow_overlap 11,
  // fit 12.
  return result_to_py(front::track(ws, ws.now(), to_datetime(a[1], "start"),
                                   to_datetime(a[2], "end"), values_arg(a, 3),
                                   to_bool(a[10], "force"), to_bool(a[11], "allow_overlap"), how));
}

// Recording past time and undoing a start, as status.
void add_recording(pyb::module_& m) {
  add(m, "track",
      "track(ws, start, end, title, role, subject, mode, impact, trackers, note, force, "
      "allow_overlap, fit)\n--\n\n`quor track` from the aware datetime `start` to `end`, as "
      "status; fit is None, \"fill\" or \"adjust\".",
      [](pyb::handle, const Args& a) { return track_py(a); }, kBlocking);
  add(m, "end_on_next_day",
      "end_on_next_day(to_text, start, end)\n--\n\nWhether `quor track`'s TO, read on FROM's "
      "day as `end`, is a bare clock time before `start`: then it is on the next day.",
      [](pyb::handle, const Args& a) {
        return pyb::bool_(front::end_on_next_day(to_str(a[0], "to_text"),
                                                 to_datetime(a[1], "start"),
                                                 to_datetime(a[2], "end")));
      },
      kPlain);
  add(m, "stop_at", "stop_at(ws, at, allow_overlap)\n--\n\n`quor stop --at`, as status.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        // Unlike plain stop, this one takes a required `at` and the allow_overlap flag.
        return result_to_py(front::stop_at(ws, ws.now(), to_datetime(a[1], "at"),
                                           to_bool(a[2], "allow_overlap")));
      },
      kBlocking);
  add(m, "timeline_refusal",
      "timeline_refusal(kept, added, now, allow_overlap)\n--\n\nWhy a day's sessions `kept` "
      "and `added` may not be written, as every change refuses them; None when they may.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // kept and added are converted by timed_list, and now is taken from the caller rather than
        // from a workspace. Only the outermost message of a refusal crosses, as a str.
        auto why = front::timeline_refusal(timed_list(a[0]), timed_list(a[1]),
                                           to_datetime(a[2], "now"), to_bool(a[3], "allow_overlap"));
        return why ? pyb::object(pyb::str(why->outermost())) : pyb::none();
      },
      kPlain);
  add(m, "split_at_midnight",
      "split_at_midnight(start, end)\n--\n\n[start, end) cut into one (start, end) piece per "
      "day of start's zone; each but the last ends at 24:00.",
      [](pyb::handle, const Args& a) {
        pyb::list pieces;
        for (const auto& [from, to] :
             front::split_at_midnight(to_datetime(a[0], "start"), to_datetime(a[1], "end"))) {
          // Each (from, to) pair from the core becomes a tuple of Python datetimes, kept in the
          // core's order.
          pieces.append(pyb::make_tuple(datetime_to_py(from), datetime_to_py(to)));
        }
        return pieces;
      },
      kPlain);
  add(m, "cancel", "cancel(ws)\n--\n\n`quor cancel`, as status.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        return result_to_py(front::cancel(ws, ws.now()));
      },
      kBlocking);
}

// What the command line ends and begins with: the exit status table (for the
// Python command's failures and its help) and the version line.
void add_command_line(pyb::module_& m) {
  add(m, "exit_status",
      "exit_status(code)\n--\n\nThe exit status of a failure whose `code` is an ErrorCode's "
      "name, or None for no code.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // None means no code and maps to unspecified. A name that error_code_named does not know
        // also lands on unspecified, so both give the same status.
        ErrorCode code = a[0].is_none() ? ErrorCode::unspecified
                                        : error_code_named(to_str(a[0], "code"));
        return pyb::int_(static_cast<int>(front::exit_status(code)));
      },
      kPlain);
  add(m, "exit_statuses",
      "exit_statuses()\n--\n\n[(status, meaning)] in order of status, as help lists them.",
      [](pyb::handle, const Args&) -> pyb::object {
        pyb::list rows;
        for (const auto& row : front::exit_status_meanings()) {
          // Each status is cast to a plain int and each meaning copied into a std::string, in the
          // order the core's table gives.
          rows.append(pyb::make_tuple(static_cast<int>(row.status), std::string(row.meaning)));
        }
        return rows;
      },
      kPlain);
  add(m, "version_line", "version_line()\n--\n\nWhat `quor --version` prints.",
      [](pyb::handle, const Args&) -> pyb::object { return pyb::str(front::version_line()); },
      kPlain);
}

}  // namespace

// Its readers of typed days, times and periods (register_front_dates.cpp).
void register_front_dates(pyb::module_& front);
// Where the ledger is and its folders (register_front_ledger.cpp).
void register_front_ledger(pyb::module_& front);
// The report (register_front_report.cpp).
void register_front_report(pyb::module_& front);
// Sessions and gaps (register_front_lists.cpp).
void register_front_lists(pyb::module_& front);
// Rates and amounts (register_front_rates.cpp).
void register_front_rates(pyb::module_& front);

void register_front(ModuleBuilder& top) {
  // PyModule_New returns a new reference, which is stolen at once so that an exception from any
  // registration below releases the module. _front is attached to top only after every
  // registration has run, so a failure leaves top without a partial _front.
  PyObject* module = PyModule_New("_front");
  if (module == nullptr) throw pyb::error_already_set();
  auto m = pyb::reinterpret_steal<pyb::module_>(module);
  add_commands(m);
  add_texts(m);
  add_corrections(m);
  add_recording(m);
  add_command_line(m);
  register_front_dates(m);
  register_front_ledger(m);
  register_front_report(m);
  register_front_lists(m);
  register_front_rates(m);
  register_command_table(m);
  add_views(m);
  add_timeline_rules(m);
  add_vocabulary(m);
  add_selection(m);
  top.module().attr("_front") = m;
}

}  // namespace quor::py
