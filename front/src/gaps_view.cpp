// `quor gaps`: each day's sessions merged into the stretches it was
// recorded, and the time between two stretches shown when it is long enough.
#include <algorithm>
#include <array>

#include "common.hpp"
#include "range_days.hpp"
#include "timeline.hpp"
#include "quor/front/sessions_view.hpp"
#include "quor/front/texts.hpp"

namespace quor::front {
namespace {

// Indexed by weekday c_encoding, which counts Sunday as 0.
constexpr std::array<const char*, 7> kShortWeekdays{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};

using Span = std::pair<Instant, Instant>;

// The day's recorded time as disjoint spans, in order; spans that touch join.
std::vector<Span> merged_spans(const Log& log, Instant open_until) {
  std::vector<Span> spans;
  for (const Session& s : log.timeline()) {
    // A session still open is counted as lasting until `open_until`.
    spans.emplace_back(s.start.instant(), s.end ? s.end->instant() : open_until);
  }
  // Pairs sort by start, then end, which the one-pass merge below needs.
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const Span& span : spans) {
    // The <= makes touching spans join: 09:00–10:00 and 10:00–11:00 become 09:00–11:00. max keeps
    // the end when a span lies inside the previous one.
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

// Where a session still open ends: now today, else the day's end.
Instant open_until(const Log& log, const ZonedInstant& now) {
  // On today's log an open session ends now.
  if (log.date() == now.local_date()) return now.instant();
  auto end = midnight(log.date().add_days(1), log.timezone());
  // On other days it ends at the next day's midnight in the log's zone, or at now when that
  // midnight cannot be found.
  return end ? end->instant() : now.instant();
}

std::string day_label(CivilDate date) {
  return std::string(kShortWeekdays[date::weekday(date.days()).c_encoding()]) + " " +
         date.to_string();
}

}  // namespace

FrontResult gaps(const Workspace& ws, const ZonedInstant& now, std::optional<CivilDate> first,
                 std::optional<CivilDate> last, std::int64_t minimum_minutes,
                 const Screen& screen) {
  // With neither bound given, the range is today alone; with one bound, read_range_days handles
  // the other.
  if (!first && !last) first = last = now.local_date();
  auto days = read_range_days(ws, first, last);
  if (!days) return failed(FrontResult{}, days.error());
  TableRows rows;
  Nanos total{0};
  for (const Log& log : days->logs) {
    // Gaps are measured within each day's log only, so time between two days is never reported.
    std::vector<Span> spans = merged_spans(log, open_until(log, now));
    // The i + 1 < size form keeps an empty span list from wrapping the unsigned index.
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
      Instant from = spans[i].second, to = spans[i + 1].first;
      // Gaps shorter than the minimum are skipped, and a gap exactly as long is shown. Example:
      // with 15 minutes, a 10:00 to 10:15 gap is listed.
      if (to - from < std::chrono::minutes(minimum_minutes)) continue;
      total += to - from;
      rows.push_back({day_label(log.date()), clock_text(ZonedInstant(from, log.timezone())),
                      clock_text(ZonedInstant(to, log.timezone())), duration_text(to - from)});
    }
  }
  FrontResult result;
  if (rows.empty()) {
    result.out.push_back({"No gaps in this range.", ""});
  } else {
    std::vector<TableColumn> columns{{"day"}, {"from"}, {"to"}, {"gap", true, "cyan"}};
    std::vector<std::string> footer{"total", "", "", duration_text(total)};
    for (std::string& line : table_lines(columns, rows, footer, std::nullopt, screen)) {
      result.out.push_back({std::move(line), "", screen.terminal});
    }
  }
  // Days that could not be read mark the result incomplete, but the gaps found in the readable
  // days are still printed.
  if (!days->unreadable.empty()) result.failure = incomplete(days->unreadable);
  return result;
}

}  // namespace quor::front
