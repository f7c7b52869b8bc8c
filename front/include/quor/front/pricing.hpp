// Amounts at the rates of rates.toml, exact to the currency's minor unit.
//
// A row adds hours x rate for each rate its time was spent at, in integers
// (millionths of the currency times seconds), and is rounded once, half up,
// to the minor unit: three sessions of 20 minutes at 10.01 make 10.01, not
// 3 x 3.34. Time without a rate (no client, several clients, a client
// without a rate) is never priced at 0: it is counted as "no rate" beside
// the amount. A total is the sum of its rounded rows, so that an invoice adds
// up; rows that share time (a session counted in two rows) are priced once
// over all of it instead.
//
// Plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quor/front/rates.hpp"

namespace quor::front {

// An amount in minor units (cents), and its decimal text ("1234.50").
using MinorUnits = __int128;
std::string amount_text(MinorUnits amount, int minor_digits);

// A row's time by rate, and its time without a rate.
class Price {
 public:
  void add(std::int64_t seconds, const std::optional<Rate>& rate);
  // hours x rate over the row, rounded once; none when nothing had a rate.
  std::optional<MinorUnits> amount(int minor_digits) const;
  std::int64_t no_rate_seconds() const { return no_rate_; }
  bool priced() const { return !by_rate_.empty(); }

 private:
  std::map<std::int64_t, std::int64_t> by_rate_;  // millionths per hour -> seconds
  std::int64_t no_rate_ = 0;
};

// A priced row or total: the amount's text (none when no time had a rate),
// the seconds without a rate, and the cell a table shows ("1234.50",
// "no rate", "1234.50 + 1:30 no rate", or empty).
struct PricedCell {
  std::optional<std::string> amount;
  std::int64_t no_rate_seconds = 0;
  std::string cell;
};

// The prices of a report's rows, in the order they were first named, and of
// their total.
class Amounts {
 public:
  explicit Amounts(int minor_digits) : digits_(minor_digits) {}
  void add(const std::vector<std::optional<std::string>>& rows, std::int64_t seconds,
           const std::optional<Rate>& rate);
  PricedCell row(const std::optional<std::string>& key) const;
  PricedCell total() const;
  // The whole time priced once, shared or not.
  PricedCell whole() const;
  const std::vector<std::pair<std::optional<std::string>, Price>>& rows() const { return rows_; }

 private:
  int digits_;
  std::vector<std::pair<std::optional<std::string>, Price>> rows_;
  std::map<std::optional<std::string>, size_t> index_;  // row key -> place in rows_
  Price whole_;
  bool shared_ = false;
};

}  // namespace quor::front
