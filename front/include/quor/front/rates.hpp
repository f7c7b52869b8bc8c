// Hourly rates from the ledger's rates.toml, read and checked the one way
// both fronts use:
//
//     currency = "EUR"
//     [rate]
//     acme = 90                 # per hour, for every session of the client
//     "acme:reviewer" = 120     # a qualified role's own rate, over the client's
//
//     [rate."2026-12-01"]       # from this day on (until a later date's table)
//     acme = 100                # the keys it names; the others stay as they were
//
// The file travels by sync, so it is hostile input: every key is checked and
// a wrong one refused in one line naming it. A rate is a decimal number of 0
// or more, read exactly (a TOML float as the shortest text that reads back
// to it, so that 90.1 means 90.1), held in millionths of the currency: more
// decimals than that, or a rate of a trillion or more, is refused rather
// than rounded. Every key must name a client or qualified role the ledger
// knows: a typo ("acme:reviewr") would price that time at the client's rate.
//
// Pure over the text; the known names read the ledger's plans and remotes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quor/models/session.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::front {

// A rate per hour in millionths of the currency, and the decimal as the
// file gives it ("90", "10.01", "90.0").
struct Rate {
  std::int64_t millionths = 0;
  std::string shown;
  friend bool operator==(const Rate& a, const Rate& b) { return a.millionths == b.millionths; }
};

using RateTable = std::vector<std::pair<std::string, Rate>>;

struct Rates {
  std::string path;      // as the messages name the file
  std::string currency;  // an ISO 4217 code
  int minor_digits = 2;  // of the currency: 0 for JPY, 3 for KWD
  RateTable undated;
  std::vector<std::pair<CivilDate, RateTable>> dated;  // by date

  // The qualified role's rate, else the client's, in force on `day`; none
  // without a client (none or several) or a rate for it.
  std::optional<Rate> rate_for(const std::optional<std::string>& client,
                               const std::optional<std::string>& role, CivilDate day) const;
  // rate_for the session's one client and its role.
  std::optional<Rate> rate_of(const Session& session, CivilDate day) const;
  // Each key with the name the file gives it ("rate.acme", "rate.2026-12-01.acme").
  std::vector<std::pair<std::string, std::string>> keys() const;
};

// The file's path under the ledger.
std::string rates_path(const Workspace& ws);

// The rates of `text` (the file at `path`). A text that is not TOML fails
// with the reader's words (invalid_input); a key or value that is wrong with
// one line naming it (refused).
Result<Rates> parse_rates(const std::string& path, std::string_view text);

// The line a missing rates file is refused with (not_found).
Error no_rates_error(const std::string& path);

// The sessions whose clients and roles a key may also name, read only when
// the plans and remotes leave a key unknown.
using SessionsOf = std::function<std::vector<Session>()>;

// A line for each key that names no client or qualified role of the ledger
// (a plan's source or role, a remote or the plan it names, a session's),
// with the closest known name.
std::vector<std::string> unknown_rate_keys(const Workspace& ws, const Rates& rates,
                                           const SessionsOf& sessions);

// `rates`, refused (one line for all its unknown keys) when a key names no
// known client or role.
Result<Rates> checked_rates(const Workspace& ws, Rates rates, const SessionsOf& sessions);

}  // namespace quor::front
