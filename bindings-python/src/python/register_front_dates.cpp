// quor_core._front's readers of what a user types for a day, a time, a
// moment on any day or a period: the command's one policy
// (front/typed_dates.hpp). A numeric date
// the policy refuses raises DateRefused, a ValueError the command shows as
// the user's error; a text the module cannot read raises ValueError.
#include "python/datetime_convert.hpp"
#include "python/front_args.hpp"
#include "python/registry.hpp"
#include "python/workspace.hpp"
#include "quor/front/typed_dates.hpp"

namespace quor::py {
namespace {

// Shared by every reader below. The first register_front_dates call creates it, and any later call
// only exposes it again.
PyObject* g_date_refused = nullptr;  // created once, never released

std::string text_arg(pyb::handle value) {
  // None becomes the empty text, which read_day, read_time and read_period receive as a blank
  // input.
  return value.is_none() ? std::string() : to_str(value, "text");
}

// The refusal first, so that the command can tell it from a text that does
// not read.
void refuse(std::string_view text, CivilDate today) {
  // raise_error raises DateRefused with the refusal, so a refused date never reaches the reader.
  if (auto refusal = front::typed_date_refusal(text, today)) raise_error(*refusal, g_date_refused);
}

template <class T>
T read_or_raise(Result<T> read) {
  // Any read failure becomes a plain ValueError. Because DateRefused subclasses ValueError, a
  // caller tells the two apart only by catching DateRefused first.
  if (!read) raise_error(read.error(), PyExc_ValueError);
  return *std::move(read);
}

pyb::object range_to_py(const front::DayRange& range) {
  return pyb::make_tuple(date_to_py(range.first), date_to_py(range.last));
}

pyb::object read_day_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  std::string text = text_arg(a[1]);
  CivilDate today = ws.today();
  refuse(text, today);
  return date_to_py(read_or_raise(front::read_day(text, today, ws.zone())));
}

pyb::object read_time_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  std::string text = text_arg(a[1]);
  CivilDate today = ws.today();  // read before now
  refuse(text, today);
  // A true later picks the second of a clock time the clocks show twice; otherwise the first is
  // taken.
  RepeatedTime repeated = to_bool(a[2], "later") ? RepeatedTime::second : RepeatedTime::first;
  return datetime_to_py(read_or_raise(front::read_time(text, today, ws.now(), repeated)));
}

pyb::object read_period_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  std::string text = text_arg(a[1]);
  CivilDate today = ws.today();
  refuse(text, today);
  return range_to_py(read_or_raise(front::read_period(text, today, ws.zone())));
}

pyb::object moment_to_py(const front::TypedMoment& moment) {
  return pyb::make_tuple(datetime_to_py(moment.at), str_list_to_py(moment.warnings));
}

pyb::object read_moment_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  // Unlike the other readers, text is required here: None raises the str argument error instead of
  // meaning today.
  std::string text = to_str(a[1], "text");
  CivilDate today = ws.today();  // read before now
  refuse(text, today);
  front::MomentOptions options;
  // A None day leaves options.day unset; end and later are always read.
  if (!a[2].is_none()) options.day = to_date(a[2], "day");
  options.end = to_bool(a[3], "end");
  options.later = to_bool(a[4], "later");
  return moment_to_py(read_or_raise(front::read_moment(text, today, ws.now(), options)));
}

pyb::object wall_clock_on_py(const Args& a) {
  // Each field is converted by to_int and narrowed to int before the WallClock is built. No
  // refusal check runs here, so only the core's reading can reject, with ValueError.
  auto field = [&a](size_t i, const char* name) { return static_cast<int>(to_int(a[i], name)); };
  front::WallClock clock{field(1, "hour"), field(2, "minute"), field(3, "second"),
                         std::chrono::microseconds(field(4, "microsecond"))};
  return moment_to_py(read_or_raise(front::wall_clock_on(
      to_date(a[0], "day"), clock, zone_from_py(a[5]), to_str(a[6], "text"),
      to_bool(a[7], "later"))));
}

// Every function of this file is registered kPlain, including those that take ws.
void add(pyb::module_& m, const char* name, const char* doc, Impl impl) {
  m.attr(name) = make_function(m, doc, std::move(impl), kPlain);
}

}  // namespace

void register_front_dates(pyb::module_& m) {
  // The null check lets registration run more than once: the exception type is made only once,
  // then borrowed into each module's DateRefused attribute.
  if (g_date_refused == nullptr) {
    g_date_refused = PyErr_NewExceptionWithDoc(
        "quor_core._front.DateRefused",
        "A numeric date whose day and month could swap: the message names it and the ISO "
        "dates to write instead.",
        PyExc_ValueError, nullptr);
    if (g_date_refused == nullptr) throw pyb::error_already_set();
  }
  // Borrowing adds a reference, so the module holds its own while the global keeps the original.
  m.attr("DateRefused") = pyb::reinterpret_borrow<pyb::object>(g_date_refused);
  add(m, "read_day", "read_day(ws, text)\n--\n\nA typed day; today for None or a blank text.",
      [](pyb::handle, const Args& a) { return read_day_py(a); });
  add(m, "read_time",
      "read_time(ws, text, later)\n--\n\nA typed moment; a clock time the clocks show twice is "
      "the first of the two, or the second with `later`.",
      [](pyb::handle, const Args& a) { return read_time_py(a); });
  add(m, "read_moment",
      "read_moment(ws, text, day, end, later)\n--\n\n(datetime, warnings) of a typed moment "
      "on any day: a bare clock time on `day` (None: today), \"24:00\" the day's end with "
      "`end`; the warnings say which of a time the clocks show twice was taken.",
      [](pyb::handle, const Args& a) { return read_moment_py(a); });
  add(m, "wall_clock_on",
      "wall_clock_on(day, hour, minute, second, microsecond, zone, text, later)\n--\n\n"
      "(datetime, warnings) of "
      "a wall-clock time of `day` in the tzinfo `zone`, as read_moment places one; ValueError "
      "naming `text` when the clocks skip it.",
      [](pyb::handle, const Args& a) { return wall_clock_on_py(a); });
  add(m, "read_period",
      "read_period(ws, text)\n--\n\nThe (first, last) days of a typed period, both included.",
      [](pyb::handle, const Args& a) { return read_period_py(a); });
  add(m, "week_of", "week_of(day)\n--\n\n(Monday, Sunday) of the week holding `day`.",
      [](pyb::handle, const Args& a) { return range_to_py(front::week_of(to_date(a[0], "day"))); });
  add(m, "month_of", "month_of(day)\n--\n\n(first, last) day of the month holding `day`.",
      [](pyb::handle, const Args& a) {
        return range_to_py(front::month_of(to_date(a[0], "day")));
      });
}

}  // namespace quor::py
