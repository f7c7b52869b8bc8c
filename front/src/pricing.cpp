// Amounts in integers: a row's exact value is sum(millionths x seconds)
// over 3600 x 10^6 currency units, turned into minor units and rounded half
// up by integer division. 128 bits hold a trillion per hour over centuries
// of seconds.
#include "quor/front/pricing.hpp"

#include <algorithm>
#include <chrono>

#include "quor/front/texts.hpp"

namespace quor::front {

namespace {

// Each unit of a row's exact sum is a rate in millionths times a second, so one currency unit of
// amount is an hour's seconds times a million of these.
constexpr MinorUnits kPerHourMillionths = 3600 * static_cast<MinorUnits>(1'000'000);

// Computes 10^n by repeated multiplication, where n is the currency's minor digits; for example 2
// gives 100, so amounts come out in cents.
MinorUnits power_of_ten(int n) {
  MinorUnits out = 1;
  for (int i = 0; i < n; ++i) out *= 10;
  return out;
}

// Builds the digits least significant first, then reverses them. Zero needs its own case because
// the loop would produce nothing for it.
std::string digits_of(MinorUnits value) {
  if (value == 0) return "0";
  std::string out;
  for (; value > 0; value /= 10) out += static_cast<char>('0' + static_cast<int>(value % 10));
  std::reverse(out.begin(), out.end());
  return out;
}

// A missing amount means no second had a rate, so the cell reads "no rate" when unpriced seconds
// exist and is blank otherwise. When there is an amount, any unpriced seconds are appended after
// it.
PricedCell cell_of(std::optional<MinorUnits> amount, std::int64_t no_rate, int digits) {
  PricedCell out{std::nullopt, no_rate, ""};
  if (!amount) {
    out.cell = no_rate ? "no rate" : "";
    return out;
  }
  out.amount = amount_text(*amount, digits);
  out.cell = *out.amount;
  if (no_rate) out.cell += " + " + duration_text(Nanos(std::chrono::seconds(no_rate))) + " no rate";
  return out;
}

}  // namespace

// For example, 12345 with 2 digits gives "123.45", and 5 with 2 digits is padded to "005" and
// gives "0.05". With 0 digits there is no point at all.
std::string amount_text(MinorUnits amount, int minor_digits) {
  std::string digits = digits_of(amount);
  if (minor_digits == 0) return digits;
  auto size = static_cast<size_t>(minor_digits);
  if (digits.size() <= size) digits.insert(0, size + 1 - digits.size(), '0');
  return digits.substr(0, digits.size() - size) + "." + digits.substr(digits.size() - size);
}

// Seconds are pooled per distinct rate, so amount() multiplies once per rate and not once per
// session.
void Price::add(std::int64_t seconds, const std::optional<Rate>& rate) {
  if (rate) {
    by_rate_[rate->millionths] += seconds;
  } else {
    no_rate_ += seconds;
  }
}

// Returns nullopt when no second had a rate.
std::optional<MinorUnits> Price::amount(int minor_digits) const {
  if (by_rate_.empty()) return std::nullopt;
  MinorUnits exact = 0;
  for (const auto& [millionths, seconds] : by_rate_) {
    exact += static_cast<MinorUnits>(millionths) * seconds;
  }
  MinorUnits scaled = exact * power_of_ten(minor_digits);
  // Adding half the divisor before dividing rounds half up. For example, 90 per hour is 90,000,000
  // millionths, and 1800 s makes 1.62e11. With 2 digits, scaled is 1.62e13, and (3.24e13 + 3.6e9)
  // / 7.2e9 = 4500, which is 45.00.
  return (2 * scaled + kPerHourMillionths) / (2 * kPerHourMillionths);  // half up
}

void Amounts::add(const std::vector<std::optional<std::string>>& rows, std::int64_t seconds,
                  const std::optional<Rate>& rate) {
  // Once any call books time under several rows, this stays true.
  shared_ = shared_ || rows.size() > 1;
  for (const auto& key : rows) {
    // index_ maps each key to its position in rows_, so rows keep the order in which they were
    // first seen.
    auto [at, added] = index_.try_emplace(key, rows_.size());
    if (added) rows_.emplace_back(key, Price{});
    rows_[at->second].second.add(seconds, rate);
  }
  // whole_ takes each call exactly once, even when that call fell into several rows.
  whole_.add(seconds, rate);
}

PricedCell Amounts::row(const std::optional<std::string>& key) const {
  auto at = index_.find(key);
  if (at == index_.end()) return cell_of(std::nullopt, 0, digits_);
  const Price& price = rows_[at->second].second;
  return cell_of(price.amount(digits_), price.no_rate_seconds(), digits_);
}

PricedCell Amounts::whole() const {
  return cell_of(whole_.amount(digits_), whole_.no_rate_seconds(), digits_);
}

PricedCell Amounts::total() const {
  // When a session is counted in several rows, summing the rows would count it twice, so the whole
  // is priced directly instead. Otherwise the sum of the rounded rows makes the total agree with
  // the row amounts shown.
  if (shared_ || !whole_.priced()) return whole();
  MinorUnits sum = 0;
  for (const auto& [key, price] : rows_) sum += price.amount(digits_).value_or(0);
  return cell_of(sum, whole_.no_rate_seconds(), digits_);
}

}  // namespace quor::front
