// Stored timesheets: the directory layout, reading, writing, deleting and
// listing. The operations that reach the workspace live in
// timesheet_manager_workflow.cpp.
#include "quor/managers/timesheet_manager.hpp"

#include <algorithm>
#include <optional>

#include "quor/utils/safe_name.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor {
namespace {

std::string document_name(CivilDate date) { return format("{}.json", date.to_string()); }

// The metadata sits beside its document: "<date>.json.meta".
TimesheetManager::Path meta_path_of(const TimesheetManager::Path& document) {
  TimesheetManager::Path out = document;
  out += ".meta";
  return out;
}

Status check_audience(std::string_view audience_id) {
  return check_file_name("audience", audience_id);
}

}  // namespace

TimesheetManager::Path TimesheetManager::audience_dir(std::string_view audience_id) const {
  return storage_->timesheet_dir() / std::string(audience_id);
}

// The canonical text is made before anything is touched, so content JSON
// cannot hold leaves no trace. The document goes first; when its metadata
// then cannot be written, the earlier document is put back (or the new one
// removed), so that no metadata (a hash, a submission's outcome) ever
// describes a document it was not written for.
Status TimesheetManager::write_timesheet(const Timesheet& timesheet) const {
  const std::string& audience = timesheet.meta.audience_id;
  QUOR_TRY_STATUS(check_audience(audience));
  std::string text = QUOR_TRY(with_context(timesheet.submittable_timesheet().canonical_form(),
                                           "Failed to create canonical form"));
  Path dir = audience_dir(audience);
  QUOR_TRY_STATUS(with_context(storage_->create_dir_all(dir),
                               "Failed to create audience timesheet directory"));
  Path path = dir / document_name(timesheet.date);
  std::string failure =
      format("Failed to write timesheet for {} on {}", audience, timesheet.date.to_string());
  // The document and its metadata change together.
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(), failure));
  std::optional<std::string> earlier;
  if (storage_->exists(path)) earlier = QUOR_TRY(with_context(storage_->read_bytes(path), failure));
  QUOR_TRY_STATUS(with_context(storage_->write_bytes(path, text), failure));
  Status meta = storage_->write_bytes(meta_path_of(path), timesheet.meta.to_json_text());
  if (!meta) {
    (void)(earlier ? storage_->write_bytes(path, *earlier) : storage_->delete_file(path));
  }
  return with_context(std::move(meta), "Failed to write timesheet metadata");
}

Result<TimesheetMeta> TimesheetManager::read_meta(const Path& path) const {
  std::string text =
      QUOR_TRY(with_context(storage_->read_string(path), "Failed to read timesheet metadata"));
  return with_context(TimesheetMeta::from_json_text(text), "Failed to parse timesheet metadata");
}

Result<Timesheet> TimesheetManager::read_timesheet(std::string_view audience_id, CivilDate date,
                                                   const Path& path) const {
  std::string day = date.to_string();
  std::string text =
      QUOR_TRY(with_context(storage_->read_string(path),
                            format("Failed to read timesheet for {} on {}", audience_id, day)));
  Timesheet sheet = QUOR_TRY(
      with_context(Timesheet::from_document(text),
                   format("Failed to parse timesheet for {} on {}", audience_id, day)));
  Path meta_path = meta_path_of(path);
  if (storage_->exists(meta_path)) {
    sheet.meta = QUOR_TRY(read_meta(meta_path));
    // Commands write beside a timesheet under the audience its metadata
    // names: metadata naming another audience (a received file can say
    // anything) would lead them elsewhere.
    if (sheet.meta.audience_id != audience_id) {
      return fail(Error(ErrorCode::invalid_input,
                        format("its metadata names the audience '{}'", sheet.meta.audience_id))
                      .context(format("Failed to read timesheet for {} on {}", audience_id, day)));
    }
  } else {
    sheet.meta = TimesheetMeta{};
    sheet.meta.audience_id = std::string(audience_id);
  }
  return sheet;
}

Result<std::optional<Timesheet>> TimesheetManager::get_timesheet(std::string_view audience_id,
                                                                 CivilDate date) const {
  QUOR_TRY_STATUS(check_audience(audience_id));
  Path path = audience_dir(audience_id) / document_name(date);
  if (!storage_->exists(path)) return std::optional<Timesheet>{};
  return read_timesheet(audience_id, date, path);
}

Status TimesheetManager::delete_timesheet(std::string_view audience_id, CivilDate date) const {
  QUOR_TRY_STATUS(check_audience(audience_id));
  Path path = audience_dir(audience_id) / document_name(date);
  std::string day = date.to_string();
  if (!storage_->exists(path)) {
    return fail(ErrorCode::not_found,
                format("Timesheet for audience '{}' on {} does not exist", audience_id, day));
  }
  QUOR_TRY_STATUS(with_context(
      storage_->delete_file(path),
      format("Failed to delete timesheet for audience '{}' on {}", audience_id, day)));
  Path meta_path = meta_path_of(path);
  if (!storage_->exists(meta_path)) return {};
  return with_context(storage_->delete_file(meta_path), "Failed to delete timesheet metadata");
}

// One audience directory's timesheets, appended to `out`. Only a directory
// that cannot be listed or a file name that is not UTF-8 fails.
Status TimesheetManager::list_audience(const Path& entry, std::optional<CivilDate> date,
                                       std::vector<Timesheet>& out) const {
  std::string audience = entry.filename().native();
  if (audience.empty() || !is_valid_utf8(audience)) {
    write_to_stderr(format("[WARN] Skipping directory with invalid name: {}\n",
                           path_to_utf8_lossy(entry)));
    return {};
  }
  std::string pattern = date ? document_name(*date) : "*.json";
  auto files = QUOR_TRY(
      with_context(storage_->list_files(entry, pattern), "Failed to list timesheet files"));
  for (const auto& file : files) {
    std::string stem = file.stem().native();
    if (stem.empty() || !is_valid_utf8(stem)) {
      return fail(ErrorCode::invalid_input, "Invalid filename");
    }
    if (stem.ends_with(".meta")) continue;
    auto day = parse_civil_date(stem);
    if (!day) {
      write_to_stderr(format("[WARN] Skipping file with invalid date format '{}': {}\n", stem,
                             day.error().outermost()));
      continue;
    }
    auto sheet = get_timesheet(audience, *day);
    std::string shown = day->to_string();
    if (!sheet) {
      write_to_stderr(format("[ERROR] Failed to load timesheet {}/{}: {}\n", audience, shown,
                             sheet.error().outermost()));
    } else if (!*sheet) {
      write_to_stderr(format("[WARN] Timesheet file exists but couldn't be loaded: {}/{}\n",
                             audience, shown));
    } else {
      out.push_back(std::move(**sheet));
    }
  }
  return {};
}

Result<std::vector<Timesheet>> TimesheetManager::list_timesheets(
    std::optional<CivilDate> date) const {
  auto entries = QUOR_TRY(with_context(storage_->list_files(storage_->timesheet_dir(), "*"),
                                       "Failed to list audience directories"));
  std::vector<Timesheet> out;
  for (const auto& entry : entries) QUOR_TRY_STATUS(list_audience(entry, date, out));
  std::stable_sort(out.begin(), out.end(),
                   [](const Timesheet& a, const Timesheet& b) { return a.date < b.date; });
  return out;
}

Result<std::vector<Timesheet>> TimesheetManager::find_failed_submissions(
    std::optional<CivilDate> date) const {
  auto sheets = QUOR_TRY(list_timesheets(date));
  std::erase_if(sheets, [](const Timesheet& sheet) {
    return sheet.meta.submission_status != SubmissionStatus::failed;
  });
  return sheets;
}

}  // namespace quor
