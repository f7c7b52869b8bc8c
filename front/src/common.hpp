// Internal to the front layer: small helpers the commands share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quor/front/commands.hpp"
#include "quor/models/log.hpp"

namespace quor::front {

// `result` ended by `error`.
FrontResult failed(FrontResult result, const Error& error);

// The day's sessions in the order `quor day` numbers them (by start, stable).
std::vector<Session> rows(const Log& log);

// A CSV field, quoted only when it holds a comma, a quote or a line break (a
// carriage return too, which a reader takes for one), quotes doubled.
std::string csv_field(const std::string& text);

}  // namespace quor::front
