// Timesheet metadata: built from a map of texts, and its JSON document.
#include "quor/models/timesheet.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "utils/json_reader.hpp"

namespace quor {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A member that may be absent or null (both read as absent), else a string.
Result<std::optional<std::string>> optional_text(const json& object, const char* name) {
  auto it = object.find(name);
  // A null counts as absent, like a missing member.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(json_invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::optional<SubmissionStatus>> status_of(const json& object) {
  auto text = QUOR_TRY(optional_text(object, "submission_status"));
  if (!text) return std::optional<SubmissionStatus>();
  auto status = parse_submission_status(*text);
  // An unknown name fails and lists the three accepted names.
  if (!status) {
    return fail(ErrorCode::invalid_input,
                format("unknown variant `{}`, expected one of `success`, `failed`, `partial`",
                       *text));
  }
  return std::optional<SubmissionStatus>(status);
}

}  // namespace

Result<TimesheetMeta> TimesheetMeta::from_dict(
    const std::unordered_map<std::string, std::string>& map) {
  // Returns a copy of the value when the key is present, else nullopt.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  TimesheetMeta meta;
  auto audience_id = text("audience_id");
  // audience_id is the only key that must be present.
  if (!audience_id) return fail(ErrorCode::invalid_input, "Missing 'audience_id' field");
  meta.audience_id = std::move(*audience_id);
  if (auto when = text("submitted_at")) {
    // from_dict is lenient. A submitted_at that does not parse, or an unknown submission_status,
    // is dropped without an error, whereas from_json_text fails on both.
    if (auto parsed = parse_rfc3339(*when)) meta.submitted_at = *parsed;
  }
  meta.log_hash = text("log_hash");
  if (auto status = text("submission_status")) {
    meta.submission_status = parse_submission_status(*status);
  }
  meta.submission_error = text("submission_error");
  return meta;
}

std::string TimesheetMeta::to_json_text() const {
  ordered_json doc = ordered_json::object();
  doc["audience_id"] = audience_id;
  // Unset members are omitted rather than written as null. from_json_text reads both forms as
  // absent.
  if (submitted_at) doc["submitted_at"] = serialize_datetime(*submitted_at);
  if (log_hash) doc["log_hash"] = *log_hash;
  if (submission_status) doc["submission_status"] = std::string(to_string(*submission_status));
  if (submission_error) doc["submission_error"] = *submission_error;
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<TimesheetMeta> TimesheetMeta::from_json_text(std::string_view text) {
  json doc = QUOR_TRY(parse_json_strict(text));
  if (!doc.is_object()) return fail(json_invalid_type(doc, "struct TimesheetMeta"));
  auto audience = doc.find("audience_id");
  // audience_id must be present and a string; unlike the other members, null is refused.
  if (audience == doc.end()) return fail(ErrorCode::invalid_input, "missing field `audience_id`");
  if (!audience->is_string()) return fail(json_invalid_type(*audience, "a string"));
  TimesheetMeta meta;
  meta.audience_id = audience->get<std::string>();
  if (auto when = QUOR_TRY(optional_text(doc, "submitted_at"))) {
    // No zone hint is given, so the time is read with only the offset it carries.
    meta.submitted_at = QUOR_TRY(deserialize_datetime(*when));
  }
  meta.log_hash = QUOR_TRY(optional_text(doc, "log_hash"));
  meta.submission_status = QUOR_TRY(status_of(doc));
  meta.submission_error = QUOR_TRY(optional_text(doc, "submission_error"));
  return meta;
}

}  // namespace quor
