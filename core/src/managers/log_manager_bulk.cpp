// LogManager: the operations across all logs, usage statistics of a field
// and renaming a field value.
#include "quor/managers/log_manager.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace {

// The text field of `session` named `field`, or null for a name that is not
// one of role, impact, mode and subject.
template <class S>
auto* text_field(S& session, std::string_view field) {
  if (field == "role") return &session.role;
  if (field == "impact") return &session.impact;
  if (field == "mode") return &session.mode;
  if (field == "subject") return &session.subject;
  return static_cast<decltype(&session.role)>(nullptr);
}

Status count_session(const Session& session, std::string_view field, CivilDate date,
                     FieldUsageStats& stats) {
  auto add = [&](const std::string& value) {
    ++stats.counts[value];
    stats.dates[value].insert(date);
  };
  if (field == "tracker") {
    for (const auto& id : session.trackers) add(id);
    return {};
  }
  const auto* value = text_field(session, field);
  if (value == nullptr) {
    return fail(ErrorCode::invalid_input, format("Unsupported field: {}", field));
  }
  if (*value) add(**value);
  return {};
}

// What a rename stopped before dates[next] had done: the logs before it
// are final, the rest untouched.
Error stopped_rename(const ReplaceCounts& counts, const std::vector<CivilDate>& dates,
                     size_t next) {
  return interrupted(
      format("Interrupted while renaming a field value: {} of {} logs examined (through {}), "
             "{} logs rewritten with {} sessions changed; the logs from {} on are unchanged",
             next, dates.size(), dates[next - 1].to_string(), counts.logs_updated,
             counts.sessions_updated, dates[next].to_string()));
}

}  // namespace

Result<FieldUsageStats> LogManager::get_field_usage_stats(std::string_view field) const {
  FieldUsageStats stats;
  for (CivilDate date : QUOR_TRY(list_logs())) {
    if (interrupt_requested()) return fail(interrupted("Interrupted while counting field values"));
    Log log = QUOR_TRY(get_log(date));
    for (const auto& session : log.timeline()) {
      QUOR_TRY_STATUS(count_session(session, field, date, stats));
    }
  }
  return stats;
}

Result<ReplaceCounts> LogManager::replace_field_in_all_logs(std::string_view field,
                                                            std::string_view old_value,
                                                            std::string_view new_value,
                                                            const TrackerMap& trackers) const {
  ReplaceCounts counts;
  // One span for the whole rename: a start in between would be overwritten.
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(), "Failed to rename field value"));
  std::vector<CivilDate> dates = QUOR_TRY(list_logs());
  for (size_t i = 0; i < dates.size(); ++i) {
    // Between files: a stop leaves every log either rewritten or untouched.
    if (i > 0 && interrupt_requested()) return fail(stopped_rename(counts, dates, i));
    Log log = QUOR_TRY(get_log(dates[i]));
    std::vector<Session> timeline = log.timeline();
    uint64_t replaced = 0;
    for (auto& session : timeline) {
      auto* value = text_field(session, field);
      if (value == nullptr) {
        return fail(ErrorCode::invalid_input, format("Unsupported field: {}", field));
      }
      if (*value && **value == old_value) {
        *value = std::string(new_value);
        ++replaced;
      }
    }
    if (replaced == 0) continue;
    QUOR_TRY_STATUS(refuse_dropped_values(log));
    QUOR_TRY_STATUS(store_log(Log(log.date(), log.timezone(), std::move(timeline)), trackers));
    ++counts.logs_updated;
    counts.sessions_updated += replaced;
  }
  return counts;
}

}  // namespace quor
