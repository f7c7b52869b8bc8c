// The JSON forms of a timesheet: the canonical text (its stored document),
// the signed message, and reading a document back.
#include "quor/models/timesheet.hpp"

#include <algorithm>

#include "models/session_json.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"
#include "utils/canonical_json.hpp"
#include "utils/json_reader.hpp"

namespace quor {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Every session goes through session_to_json, so the canonical text and the signed message write
// the same members for a session.
ordered_json timeline_json(const std::vector<Session>& timeline) {
  ordered_json out = ordered_json::array();
  for (const auto& session : timeline) out.push_back(session_to_json(session));
  return out;
}

// ---- reading ----

Result<const json*> required(const json& object, const char* name) {
  auto it = object.find(name);
  // Checks presence only. A null value passes here, and the type check that follows reports it.
  if (it == object.end()) return fail(ErrorCode::invalid_input, format("missing field `{}`", name));
  return &*it;
}

Result<std::string> text_of(const json& value) {
  if (!value.is_string()) return fail(json_invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::unordered_map<std::string, std::string>> text_map_of(const json& value) {
  if (!value.is_object()) return fail(json_invalid_type(value, "a map"));
  std::unordered_map<std::string, std::string> out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // When a key appears twice, emplace keeps the first value. A single value that is not text
    // fails the whole map.
    out.emplace(it.key(), QUOR_TRY(text_of(it.value())));
  }
  return out;
}

Result<Signatures> signatures_of(const json& value) {
  if (!value.is_object()) return fail(json_invalid_type(value, "a map"));
  Signatures out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Each signer id maps to a map from key id to signature text.
    out.emplace(it.key(), QUOR_TRY(text_map_of(it.value())));
  }
  return out;
}

Result<CivilDate> date_of(const json& value) {
  return parse_civil_date(QUOR_TRY(text_of(value)));
}

Result<const TimeZone*> zone_of(const json& value) {
  std::string name = QUOR_TRY(text_of(value));
  const TimeZone* zone = find_time_zone(name);
  if (zone == nullptr) {
    return fail(ErrorCode::invalid_input, format("'{}' is not a valid timezone", name));
  }
  return zone;
}

Result<std::vector<Session>> timeline_of(const json& value, const TimeZone* zone) {
  if (!value.is_array()) return fail(json_invalid_type(value, "a sequence"));
  std::vector<Session> out;
  out.reserve(value.size());
  // Each session gets the timesheet's zone as its hint, so times written with that zone's offsets
  // are read back in that zone.
  for (const auto& item : value) out.push_back(QUOR_TRY(session_from_json(item, zone)));
  return out;
}

}  // namespace

Result<std::string> SubmittableTimesheet::canonical_form() const {
  ordered_json doc = ordered_json::object();
  // An empty actor is left out entirely rather than written as {}.
  if (!actor.empty()) doc["actor"] = actor;
  doc["version"] = version;
  doc["date"] = date.to_string();
  doc["compiled"] = serialize_datetime(compiled);
  doc["timezone"] = std::string(timezone->name());
  doc["timeline"] = timeline_json(timeline);
  // The signatures member is only written when there is at least one signer. to_canonical_json
  // produces the final text.
  if (!signatures.empty()) doc["signatures"] = signatures;
  return to_canonical_json(doc);
}

// Builds the same members as the canonical form except signatures, in the order actor, version,
// date, compiled, timezone, timeline.
Result<std::string> UnsignedTimesheet::signed_message() const {
  ordered_json doc = ordered_json::object();
  if (!actor.empty()) {
    // Keys in byte order, as in the canonical text, so that a verifier can
    // rebuild the message from the stored document (std::string compares
    // as unsigned bytes).
    std::vector<std::pair<std::string, std::string>> sorted(actor.begin(), actor.end());
    std::sort(sorted.begin(), sorted.end());
    ordered_json entries = ordered_json::object();
    for (const auto& [key, value] : sorted) entries[key] = value;
    doc["actor"] = std::move(entries);
  }
  doc["version"] = version;
  doc["date"] = date.to_string();
  doc["compiled"] = serialize_datetime(compiled);
  doc["timezone"] = std::string(timezone->name());
  doc["timeline"] = timeline_json(timeline);
  try {
    // A plain dump throws on invalid UTF-8 in any text. That exception is returned as an
    // invalid_input error instead.
    return doc.dump();
  } catch (const json::exception& e) {
    return fail(ErrorCode::invalid_input, e.what());
  }
}

Result<Timesheet> Timesheet::from_document(std::string_view text) {
  json doc = QUOR_TRY(parse_json_strict(text));
  if (!doc.is_object()) return fail(json_invalid_type(doc, "struct SubmittableTimesheet"));
  Timesheet sheet;
  sheet.version = QUOR_TRY(text_of(*QUOR_TRY(required(doc, "version"))));
  sheet.date = QUOR_TRY(date_of(*QUOR_TRY(required(doc, "date"))));
  // compiled is kept as text until the zone has been read, because parsing it uses the zone as a
  // hint.
  std::string compiled = QUOR_TRY(text_of(*QUOR_TRY(required(doc, "compiled"))));
  sheet.timezone = QUOR_TRY(zone_of(*QUOR_TRY(required(doc, "timezone"))));
  // Instants keep the offsets they were signed with, preferably in the
  // timesheet's own zone.
  sheet.compiled = QUOR_TRY(deserialize_datetime(compiled, sheet.timezone));
  sheet.timeline = QUOR_TRY(timeline_of(*QUOR_TRY(required(doc, "timeline")), sheet.timezone));
  // actor and signatures are optional; when absent they stay empty maps.
  if (auto it = doc.find("actor"); it != doc.end()) sheet.actor = QUOR_TRY(text_map_of(*it));
  if (auto it = doc.find("signatures"); it != doc.end()) {
    sheet.signatures = QUOR_TRY(signatures_of(*it));
  }
  return sheet;
}

}  // namespace quor
