// A session read from its table in a log file. Private to the core (its
// sources, tests and fuzz targets), so that toml++ stays out of the public
// headers.
#pragma once

#include <toml++/toml.h>

#include "quor/models/session.hpp"

namespace quor {

// Reads one session table of a log file whose wall-clock times are on `date`
// in `zone`. Wrong-typed values count as absent ("alias", "objective" and
// "action" stand in for a missing "title", "impact", "mode"); only "start" is
// required: "Missing 'start' field in session".
Result<Session> session_from_toml_table(const toml::table& table, CivilDate date,
                                        const TimeZone* zone);

}  // namespace quor
