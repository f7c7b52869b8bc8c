// LogManager: loading a day's log, and the midnight carry-over of a session
// left running yesterday into today's new file.
#include "quor/managers/log_manager.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor {
namespace {

// The running session continued from `start`: same fields, no end, no
// reflection.
Session continuation_of(const Session& running, ZonedInstant start) {
  Session next = running;
  next.start = start;
  next.end.reset();
  next.reflection_score.reset();
  next.reflection.reset();
  return next;
}

// A day file holding another date would pass for the day asked for, and be
// written back over it; it is refused instead.
Result<Log> of_date(Log log, CivilDate date) {
  if (log.date() == date) return log;
  return fail(ErrorCode::invalid_input,
              format("logs/{}.toml holds the date {}", date.to_string(), log.date().to_string()));
}

}  // namespace

// The empty log of a day without a file, marked as read so: written back, it
// must not replace a file another writer created meanwhile.
Log LogManager::absent_log(CivilDate date) const {
  return Log(date, zone_).with_stored_text_hash(kNoStoredText);
}

// Without added context: the carry-over reports yesterday's errors as they are.
Result<Log> LogManager::read_and_parse(CivilDate date) const {
  auto text = QUOR_TRY(storage_->read_string(log_file_path(date)));
  Log log = QUOR_TRY(of_date(QUOR_TRY(Log::from_log_file(text)), date));
  return std::move(log).with_stored_text_hash(Log::stored_hash_of(text));
}

Result<Log> LogManager::load_log_file(CivilDate date) const {
  auto text = QUOR_TRY(read_log_raw(date));
  return parse_log_text(date, text);
}

Result<Log> LogManager::parse_log_text(CivilDate date, std::string_view text) const {
  auto parsed = with_context(Log::from_log_file(text), [&] {
    return format("Failed to parse file: {}", log_file_path(date));
  });
  auto log = QUOR_TRY(with_context(std::move(parsed), [&] {
    return format("Failed to parse log file for {}", date.to_string());
  }));
  Log checked = QUOR_TRY(of_date(std::move(log), date));
  return std::move(checked).with_stored_text_hash(Log::stored_hash_of(text));
}

Result<Log> LogManager::get_log(CivilDate date) const {
  if (log_exists(date)) return load_log_file(date);
  auto workspace = QUOR_TRY(workspace_.get());
  if (date != workspace->today()) return absent_log(date);
  return carry_over_into(date);
}

// The change happens under the update lock, after reading both days again:
// two processes opening the day at once carry the session over once.
Result<Log> LogManager::carry_over_into(CivilDate today) const {
  CivilDate yesterday = today.add_days(-1);
  if (!log_exists(yesterday)) return absent_log(today);
  auto previous = QUOR_TRY(read_and_parse(yesterday));
  if (previous.active_session() == nullptr) return absent_log(today);
  auto lock = QUOR_TRY(lock_day(today));
  if (log_exists(today)) return get_log(today);
  previous = QUOR_TRY(read_and_parse(yesterday));
  if (previous.active_session() == nullptr) return absent_log(today);
  QUOR_TRY_STATUS(refuse_dropped_values(previous));
  QUOR_TRY_STATUS(materialize_continuation(previous, yesterday, today));
  return read_and_parse(today);
}

// Ends yesterday's running session at 24:00 and starts its continuation at
// that instant today, each day written with its own tracker names. Both texts are
// made before the first write.
Status LogManager::materialize_continuation(const Log& previous, CivilDate yesterday,
                                            CivilDate today) const {
  auto workspace = QUOR_TRY(workspace_.get());
  const auto& plans = workspace->plan_manager();
  TrackerMap yesterday_trackers = QUOR_TRY(plans->get_trackers(yesterday));
  TrackerMap today_trackers = QUOR_TRY(plans->get_trackers(today));
  // One instant ends yesterday and starts today, so no time is lost: the
  // next midnight, or the end of a gap that skips it.
  auto midnight = end_of_day(yesterday, zone_);
  if (!midnight) return fail(ErrorCode::invalid_input, "Failed to create end of day timestamp");
  Log ended = QUOR_TRY(previous.stop_active_session(*midnight));
  Log continued(today, zone_, {continuation_of(*previous.active_session(), *midnight)});
  std::string ended_text = QUOR_TRY(ended.to_log_file(yesterday_trackers));
  std::string continued_text = QUOR_TRY(continued.to_log_file(today_trackers));
  // Today first, taken back when yesterday's end cannot be written: either
  // failure leaves both days as they were, and the next read carries the
  // session over again. The other order would lose the session when today's
  // write failed after yesterday's end was stored.
  QUOR_TRY_STATUS(write_log_raw(today, continued_text));
  Status ended_written = write_log_raw(ended.date(), ended_text);
  if (!ended_written) (void)storage_->delete_file(log_file_path(today));
  return ended_written;
}

}  // namespace quor
