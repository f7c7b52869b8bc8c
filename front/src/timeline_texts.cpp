// The words for a timeline's overlaps: the views and reports warn of them,
// `check` names them, and the timesheets refuse a day that holds them.
#include <set>

#include "quor/front/texts.hpp"
#include "quor/front/timeline_rules.hpp"
#include "quor/models/report_groups.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {

std::string timed_name(const Session& session) {
  std::string end = session.end ? clock_text(*session.end) : "open";
  return format("{}-{} {}", clock_text(session.start), end, named(session));
}

// `sessions` is a count of distinct sessions, and the duration is the time counted twice.
std::string overlap_summary(std::size_t sessions, Nanos counted_twice) {
  return format("{} sessions overlap, {} counted twice", sessions, duration_text(counted_twice));
}

std::string overlap_day_warning(CivilDate day, std::string_view summary) {
  return format("{}: {}; quor day {}", day.to_string(), summary, day.to_string());
}

std::string overlap_pair_problem(const Session& first, const Session& second) {
  return format("{} and {} overlap", timed_name(first), timed_name(second));
}

// Without differing client labels this is an ordinary overlap, told in the same words as
// overlap_pair_problem.
std::string billed_twice_problem(const Session& first, const Session& second) {
  if (!bill_different_clients(first, second)) return overlap_pair_problem(first, second);
  auto with_client = [](const Session& s) {
    // A side with no client label is shown as "no client".
    return format("{} ({})", timed_name(s), client_label(s).value_or("no client"));
  };
  return format("{} and {} overlap: that time is billed to both", with_client(first),
                with_client(second));
}

std::optional<std::string> overlap_summary_of(std::span<const Session> sessions,
                                              const std::optional<ZonedInstant>& now) {
  auto pairs = overlapping_pairs(sessions, now);
  // No overlapping pair means no summary, so callers show nothing.
  if (pairs.empty()) return std::nullopt;
  std::set<std::size_t> involved;
  // The set counts each session once however many pairs it is in: pairs (0,1) and (1,2) give 3
  // sessions, not 4.
  for (const auto& p : pairs) involved.insert({p.first, p.second});
  return overlap_summary(involved.size(), counted_twice(sessions, now));
}

}  // namespace quor::front
