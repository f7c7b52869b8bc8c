// quor_core._front's lists: `quor sessions` and `quor gaps` over a range of
// days, and `quor plans` of a day, as the native `quor` runs them.
#include "python/datetime_convert.hpp"
#include "python/front_args.hpp"
#include "quor/front/plans_view.hpp"
#include "quor/front/sessions_view.hpp"

namespace quor::py {
namespace {

// None means no bound. sessions and gaps then fall back to the ranges their docstrings name.
std::optional<CivilDate> opt_date(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return to_date(value, name);
}

pyb::object sessions_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  // first and last are read independently, so one may be None while the other is set. filters must
  // be a list of str.
  front::SessionsOptions options{opt_date(a[1], "first"), opt_date(a[2], "last"),
                                 to_str_list(a[3], "filters")};
  return result_to_py(front::sessions(ws, ws.now(), options, screen_arg(a, 4)));
}

pyb::object gaps_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  int64_t minimum = to_int(a[3], "minimum");
  // minimum is checked here, before gaps runs: 0 or -5 raise ValueError, and 1 is the smallest
  // value accepted.
  if (minimum < 1) throw pyb::value_error("minimum must be at least one minute");
  return result_to_py(front::gaps(ws, ws.now(), opt_date(a[1], "first"),
                                  opt_date(a[2], "last"), minimum, screen_arg(a, 4)));
}

pyb::object plans_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  // screen_arg reads terminal, colour and width starting at a[2], as it does from a[4] for
  // sessions and gaps.
  return result_to_py(front::plans(ws, to_date(a[1], "date"), screen_arg(a, 2)));
}

}  // namespace

void register_front_lists(pyb::module_& m) {
  m.attr("sessions") = make_function(
      m,
      "sessions(ws, first, last, filters, terminal=False, colour=False, width=80)\n--\n\n"
      "`quor sessions` over first..last (both None: this week), as status; handed back\n"
      "with the refusal as its error when a filter does not read.",
      [](pyb::handle, const Args& a) { return sessions_py(a); }, kBlocking);
  m.attr("gaps") = make_function(
      m,
      "gaps(ws, first, last, minimum, terminal=False, colour=False, width=80)\n--\n\n"
      "`quor gaps` over first..last (both None: today), gaps of at least `minimum`\n"
      "minutes, as status.",
      [](pyb::handle, const Args& a) { return gaps_py(a); }, kBlocking);
  m.attr("plans") = make_function(
      m,
      "plans(ws, date, terminal=False, colour=False, width=80)\n--\n\n"
      "`quor plans` of `date` without --pull, as status.",
      [](pyb::handle, const Args& a) { return plans_py(a); }, kBlocking);
}

}  // namespace quor::py
