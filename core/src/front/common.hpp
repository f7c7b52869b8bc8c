// Internal to the front layer: small helpers the commands share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quor/front/commands.hpp"
#include "quor/models/log.hpp"

namespace quor::front {

// A result that hands the command line over, nothing done.
FrontResult handed_over();
// `result` ended by `error`.
FrontResult failed(FrontResult result, const Error& error);

// The day's sessions in the order `quor day` numbers them (by start, stable).
std::vector<Session> rows(const Log& log);

// Texts the front compares itself: ASCII only (Unicode case folding is the
// Python command's, so a line needing it is handed over).
bool is_ascii(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace quor::front
