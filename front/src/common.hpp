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

}  // namespace quor::front
