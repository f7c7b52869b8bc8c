/*
 * Every command here (status, stop, start and continue_) ignores its arguments and returns a
 * result with only handover set, so each command line is handed over with nothing done.
 */
#include "quor/front/commands.hpp"

namespace quor::front {

namespace {

FrontResult handed_over() {
  FrontResult result;
  result.handover = true;
  return result;
}

}  // namespace

FrontResult status(const Workspace&, const ZonedInstant&) { return handed_over(); }
FrontResult stop(const Workspace&, const ZonedInstant&) { return handed_over(); }
FrontResult start(const Workspace&, const ZonedInstant&, const StartValues&, bool) {
  return handed_over();
}
FrontResult continue_(const Workspace&, const ZonedInstant&, const std::optional<std::string>&,
                      bool) {
  return handed_over();
}

}  // namespace quor::front
