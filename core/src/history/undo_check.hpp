// What undo refuses to take back, judged from the files a change touched as
// they were before and after it: an identity (its secret key never travels,
// so undoing it would split the pair), and, for a sync, whatever another
// machine recorded: each session it added, changed in any field or removed,
// a day it changed that does not read, any other file it added or changed.
// Pure functions over bytes; internal to core/src/history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quor/history/changes.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// One path a change touched: its bytes before and after (none: absent).
struct Versions {
  std::string path;
  std::optional<std::string> was;
  std::optional<std::string> now;
};

// Refuses undoing a change that made or changed a public key of an
// identity (a sync's keys are judged as another machine's work instead).
Status check_keys(const HeadMove& change, const std::vector<Versions>& versions);

// What undoing a sync would take away of another machine's work, each as a
// line ("2026-12-01 08:00-09:00 'Desk' (note changed)", or a path); nothing
// for any other change.
std::vector<std::string> remote_work(const HeadMove& change, const std::vector<Versions>& versions);

}  // namespace quor::history
