// The JSON object of a session, as timesheet documents carry it. Private to
// the core (its sources, tests and fuzz targets), so that nlohmann/json stays
// out of the public headers; others use Session::to_json_text and
// Session::from_json_text.
#pragma once

#include <nlohmann/json.hpp>

#include "quor/models/session.hpp"

namespace quor {

// Members in field order; "reflection_score" and "reflection" only when
// present; times by serialize_datetime.
nlohmann::ordered_json session_to_json(const Session& session);
// Reads the JSON object; times are read with deserialize_datetime, so they
// are written back as they were ("Z" in UTC, an offset preferably in
// `zone_hint`). "start" and "end" are required ("end" may be null); a member
// given twice is refused.
Result<Session> session_from_json(const nlohmann::json& object,
                                  const TimeZone* zone_hint = nullptr);

}  // namespace quor
