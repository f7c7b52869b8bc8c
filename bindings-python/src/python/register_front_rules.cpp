// quor_core._front's timeline rules: which sessions of a day overlap, the
// time a total counts twice, which may run, which run backwards, and what a
// timesheet would bill twice. The command's views, `check`, `edit` and the
// timesheet commands ask these of the front library rather than keep rules
// of their own.
#include <algorithm>

#include "python/datetime_convert.hpp"
#include "python/front_args.hpp"
#include "python/models/py_log.hpp"
#include "quor/front/close_matches.hpp"
#include "quor/front/day_view.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/timeline_rules.hpp"
#include "quor/front/unconfirmed.hpp"
#include "quor/models/session_fields.hpp"
#include "quor/utils/python_text.hpp"

namespace quor::py {
namespace {

// Each pair becomes a (first, second) tuple of positions.
pyb::list pairs_to_py(const std::vector<front::OverlapPair>& pairs) {
  pyb::list out;
  for (const auto& p : pairs) out.append(pyb::make_tuple(p.first, p.second));
  return out;
}

pyb::list positions_to_py(const std::vector<std::size_t>& positions) {
  pyb::list out;
  for (std::size_t i : positions) out.append(pyb::int_(i));
  return out;
}

// a[0] is the day's sessions and a[1] is `now` or None.
pyb::object findings(const Args& a) {
  auto sessions = timed_list(a[0]);
  auto now = to_opt_datetime(a[1], "now");
  auto running = front::running_rule(sessions);
  // A running session out of its place is named on its own, not as an overlap.
  std::vector<Session> placed;
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    // When several sessions run, or the one running is misplaced, every open session is kept out
    // of the overlap search, not only the misplaced one. A single running session that is in its
    // place stays in.
    bool out_of_place = (running.several() || running.misplaced) && sessions[i].is_open();
    if (!out_of_place) {
      placed.push_back(sessions[i]);
      where.push_back(i);
    }
  }
  // The pairs found here index `placed`, not `sessions`.
  auto pairs = front::overlapping_pairs(placed, now);
  // `where` maps them back to their positions in `sessions`. Example: with sessions 0, 1 and 2
  // where 1 is open and left out, placed[1] is sessions[2], so the pair (0, 1) becomes (0, 2).
  for (auto& p : pairs) p = {where[p.first], where[p.second]};
  // The backwards check runs over all the sessions, including those left out of the overlap
  // search.
  return pyb::make_tuple(positions_to_py(front::backwards(sessions)),
                         positions_to_py(running.running), pyb::bool_(running.misplaced),
                         pairs_to_py(pairs));
}

pyb::object billed(const Args& a) {
  pyb::list out;
  // a[0] is the timesheet's sessions and a[1] is the day's. Each overlap is named through the same
  // billed_twice_problem text that two_clients uses.
  for (const auto& twice : front::billed_twice(timed_list(a[0]), timed_list(a[1]))) {
    out.append(pyb::str(front::billed_twice_problem(twice.first, twice.second)));
  }
  return out;
}

pyb::object two_clients(const Args& a) {
  pyb::list out;
  // The pairs come from a single list and are named exactly as billed names its pairs.
  for (const auto& twice : front::billed_to_two_clients(timed_list(a[0]))) {
    out.append(pyb::str(front::billed_twice_problem(twice.first, twice.second)));
  }
  return out;
}

// Every function this file adds is registered as kPlain.
void add(pyb::module_& m, const char* name, const char* doc, Impl impl) {
  m.attr(name) = make_function(m, doc, std::move(impl), kPlain);
}

}  // namespace

void add_timeline_rules(pyb::module_& m) {
  add(m, "overlap_pairs",
      "overlap_pairs(sessions, now=None)\n--\n\nThe (i, j) positions of every overlapping pair "
      "of `sessions`, the earlier start first; a running session counts up to `now`, or not "
      "at all without it.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pairs_to_py(front::overlapping_pairs(timed_list(a[0]),
                                                    to_opt_datetime(a[1], "now")));
      });
  add(m, "overlap_summary",
      "overlap_summary(sessions, now=None)\n--\n\n\"2 sessions overlap, 0:30 counted twice\", "
      "or None when none do.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return optional_to_py(
            front::overlap_summary_of(timed_list(a[0]), to_opt_datetime(a[1], "now")));
      });
  add(m, "overlap_day_warning",
      "overlap_day_warning(day, sessions, now=None)\n--\n\nThe warning naming `day` and its "
      "overlaps, or None when none of its sessions overlap.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // The summary is computed first; the day warning is built only from a summary that exists,
        // and None is returned otherwise.
        auto said = front::overlap_summary_of(timed_list(a[1]), to_opt_datetime(a[2], "now"));
        if (!said) return pyb::none();
        return pyb::str(front::overlap_day_warning(to_date(a[0], "day"), *said));
      });
  add(m, "timeline_findings",
      "timeline_findings(sessions, now=None)\n--\n\n(backwards, running, misplaced, pairs) of "
      "a day's sessions: the positions of those ending before they start and of those "
      "running, whether the one running is not the last to start, and the overlapping pairs "
      "(without a running session that is out of its place).",
      [](pyb::handle, const Args& a) { return findings(a); });
  add(m, "billed_twice",
      "billed_twice(sheet, day)\n--\n\nEach overlap a timesheet's sessions `sheet` have among "
      "themselves or with the sessions of the `day` it does not hold, named.",
      [](pyb::handle, const Args& a) { return billed(a); });
  add(m, "billed_to_two_clients",
      "billed_to_two_clients(sessions)\n--\n\nEach pair of a day's closed sessions that "
      "overlap and bill that time to different clients (or a client and none), named.",
      [](pyb::handle, const Args& a) { return two_clients(a); });
  add(m, "close_matches",
      "close_matches(word, possibilities, n=1, cutoff=0.6)\n--\n\nUp to `n` of `possibilities` "
      "close to `word`, best first: the command's \"did you mean\".",
      [](pyb::handle, const Args& a) -> pyb::object {
        // n defaults to 1 and cutoff to 0.6.
        auto n = a.given(2) ? to_int(a[2], "n") : 1;
        double cutoff = a.given(3) ? to_float(a[3], "cutoff") : 0.6;
        pyb::list out;
        // A negative n is clamped to 0 before the cast to size_t, so it asks for no matches
        // instead of wrapping round to a huge count.
        for (const auto& match : front::close_matches(to_str(a[0], "word"),
                                                      to_str_list(a[1], "possibilities"),
                                                      static_cast<std::size_t>(std::max<int64_t>(n, 0)),
                                                      cutoff)) {
          out.append(pyb::str(match));
        }
        return out;
      });
  add(m, "session_keys",
      "session_keys()\n--\n\n(text keys, other keys) of a session table: the text fields "
      "with the older names some are read under, then trackers and reflection_score.",
      [](pyb::handle, const Args&) -> pyb::object {
        pyb::list text;
        // The text keys come first, then each aliased field's older name.
        for (auto key : kSessionTextKeys) text.append(pyb::str(std::string(key)));
        for (const auto& f : kAliasedFields) text.append(pyb::str(std::string(f.alias)));
        pyb::list other;
        // The non-text keys are exactly two, trackers then the reflection score.
        other.append(pyb::str(std::string(kTrackersKey)));
        other.append(pyb::str(std::string(kReflectionScoreKey)));
        return pyb::make_tuple(text, other);
      });
  add(m, "unconfirmed_problems",
      "unconfirmed_problems(log, sheet=None)\n--\n\nEach session of `log` a start closed "
      "after it ran too long and not confirmed since (of those the sessions `sheet` hold, "
      "when given), named with the commands that settle it.",
      [](pyb::handle, const Args& a) {
        const Log& log = log_arg(a[0], "log");
        // When sheet is missing or None, every session of the log is checked.
        if (!a.given(1) || a[1].is_none()) {
          return str_list_to_py(front::unconfirmed_problems(log));
        }
        // The span views `sheet`, which lives until the lambda returns, so the span stays valid
        // through the call.
        auto sheet = timed_list(a[1]);
        return str_list_to_py(front::unconfirmed_problems(log, std::span<const Session>(sheet)));
      });
  add(m, "display_width",
      "display_width(text)\n--\n\nTerminal cells of `text` as tables count them.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::int_(display_width(to_str(a[0], "text")));
      });
  add(m, "optional_fields",
      "optional_fields()\n--\n\nThe fields a session table shows when any session fills "
      "them, in order.",
      [](pyb::handle, const Args&) -> pyb::object {
        pyb::list out;
        for (std::string_view f : front::optional_fields()) out.append(pyb::str(std::string(f)));
        return out;
      });
  add(m, "timed_name",
      "timed_name(session)\n--\n\n\"09:00-10:00 'Review'\", the end \"open\" while it runs.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::timed_name(timed_arg(a[0])));
      });
}

}  // namespace quor::py
