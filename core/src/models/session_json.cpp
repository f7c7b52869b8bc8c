// The JSON form of a session, as timesheet documents carry it.
#include <limits>

#include "models/session_json.hpp"

#include "quor/utils/strings.hpp"
#include "quor/models/session_fields.hpp"
#include "utils/json_reader.hpp"

namespace quor {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// An absent text becomes JSON null rather than a missing member, so session_to_json always writes
// title, role, impact, mode, subject and note.
ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// The member `name`, or its alternative name; both at once is a repetition.
Result<const json*> member(const json& object, const char* name, const char* alias = nullptr) {
  // Both spellings are looked up. When both are present the object is refused with an error naming
  // the primary name, so one document cannot carry two values that disagree. A null result means
  // neither is present, and the caller decides whether that is an error.
  auto it = object.find(name);
  auto alt = alias ? object.find(alias) : object.end();
  if (it != object.end() && alt != object.end()) {
    return fail(ErrorCode::invalid_input, format("duplicate field `{}`", name));
  }
  if (it != object.end()) return &*it;
  if (alt != object.end()) return &*alt;
  return nullptr;
}

Result<std::optional<std::string>> optional_text(const json& object, const char* name,
                                                 const char* alias = nullptr) {
  const json* value = QUOR_TRY(member(object, name, alias));
  // An absent member and an explicit null both read as no value, so {"note": null} and {} give the
  // same session.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(json_invalid_type(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::vector<std::string>> trackers_of(const json& object) {
  const json* value = QUOR_TRY(member(object, "trackers"));
  std::vector<std::string> out;
  if (value == nullptr) return out;
  // A single string is taken as a one-element list: "trackers": "x" reads as ["x"].
  // session_to_json always writes an array back.
  if (value->is_string()) {
    out.push_back(value->get<std::string>());
    return out;
  }
  if (!value->is_array()) return fail(json_invalid_type(*value, "a string or array of strings"));
  // One element that is not a string fails the whole list; no partial list is returned.
  for (const json& item : *value) {
    if (!item.is_string()) return fail(json_invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::optional<ZonedInstant>> time_of(const json& object, const char* name,
                                            const TimeZone* zone_hint) {
  const json* value = QUOR_TRY(member(object, name));
  // Unlike text members, a time member must be present. A null is still accepted here and returns
  // no value, and the caller decides: session_from_json refuses a null start and keeps a null end.
  if (value == nullptr) return fail(ErrorCode::invalid_input, format("missing field `{}`", name));
  if (value->is_null()) return std::optional<ZonedInstant>();
  if (!value->is_string()) return fail(json_invalid_type(*value, "a string"));
  return std::optional<ZonedInstant>(
      QUOR_TRY(deserialize_datetime(value->get<std::string>(), zone_hint)));
}

Result<std::optional<std::int32_t>> score_of(const json& object) {
  const json* value = QUOR_TRY(member(object, "reflection_score"));
  if (value == nullptr || value->is_null()) return std::optional<std::int32_t>();
  if (!value->is_number_integer()) return fail(json_invalid_type(*value, "i32"));
  // The range is checked before get<std::int32_t> narrows the value. For example, 3000000000 is
  // stored as unsigned and exceeds 2147483647, so it fails, while -5 is stored as signed and fits.
  bool fits = value->is_number_unsigned()
                  ? value->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                  : value->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                        value->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (!fits) {
    return fail(ErrorCode::invalid_input,
                format("invalid value: integer `{}`, expected i32", value->dump()));
  }
  return std::optional<std::int32_t>(value->get<std::int32_t>());
}

}  // namespace

ordered_json session_to_json(const Session& session) {
  ordered_json out = ordered_json::object();
  out["title"] = text_or_null(session.title);
  out["role"] = text_or_null(session.role);
  out["impact"] = text_or_null(session.impact);
  out["mode"] = text_or_null(session.mode);
  out["subject"] = text_or_null(session.subject);
  out["trackers"] = session.trackers;
  out["start"] = serialize_datetime(session.start);
  out["end"] = session.end ? ordered_json(serialize_datetime(*session.end)) : ordered_json(nullptr);
  out["note"] = text_or_null(session.note);
  // Unlike the other optional members, these two are omitted when unset rather than written as
  // null.
  if (session.reflection_score) out["reflection_score"] = *session.reflection_score;
  if (session.reflection) out["reflection"] = *session.reflection;
  return out;
}

std::string Session::to_json_text() const {
  // Compact output. The replace handler substitutes invalid UTF-8 in a text instead of throwing,
  // so this always returns a string.
  return session_to_json(*this).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<Session> session_from_json(const json& object, const TimeZone* zone_hint) {
  if (!object.is_object()) return fail(json_invalid_type(object, "struct Session"));
  Session s;
  // Only title, impact and mode accept an alias key. Role, subject, note and reflection have a
  // single name.
  s.title = QUOR_TRY(optional_text(object, kTitleKeys.name.data(), kTitleKeys.alias.data()));
  s.role = QUOR_TRY(optional_text(object, "role"));
  s.impact = QUOR_TRY(optional_text(object, kImpactKeys.name.data(), kImpactKeys.alias.data()));
  s.mode = QUOR_TRY(optional_text(object, kModeKeys.name.data(), kModeKeys.alias.data()));
  s.subject = QUOR_TRY(optional_text(object, "subject"));
  s.trackers = QUOR_TRY(trackers_of(object));
  std::optional<ZonedInstant> start_time = QUOR_TRY(time_of(object, "start", zone_hint));
  // A null start is refused with the same message as a start that is not a string.
  if (!start_time) return fail(json_invalid_type(json(nullptr), "a string"));
  s.start = *start_time;
  s.end = QUOR_TRY(time_of(object, "end", zone_hint));
  s.note = QUOR_TRY(optional_text(object, "note"));
  s.reflection_score = QUOR_TRY(score_of(object));
  s.reflection = QUOR_TRY(optional_text(object, "reflection"));
  return s;
}

Result<Session> Session::from_json_text(std::string_view text) {
  // No zone hint is passed here, so times are read without the zone of any timesheet.
  return session_from_json(QUOR_TRY(parse_json_strict(text)));
}

}  // namespace quor
