// rates.toml read key by key: the refusals name the key as the file writes
// it, and come in the order the Python command always met them (unknown
// top-level keys, the currency, the rate table, the dated tables, then the
// undated rates). A rate is read as Python's Decimal reads its text.
#include "quor/front/rates.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "quor/models/report_groups.hpp"
#include "quor/utils/python_text.hpp"
#include "quor/utils/toml_plain.hpp"

namespace quor::front {

namespace {

// A rate is kept to the millionth, so it is stored as an integer count of millionths.
constexpr int kMaxDecimals = 6;
constexpr std::int64_t kMillion = 1'000'000;
// Rates must stay below this value. read_decimal also uses it as a clamp for oversized exponents.
constexpr std::int64_t kRateCeiling = 1'000'000'000'000;  // a trillion per hour

// ISO 4217 currencies whose minor unit is not the cent.
constexpr std::array<std::pair<std::string_view, int>, 23> kMinorDigits{{
    {"BIF", 0}, {"CLP", 0}, {"DJF", 0}, {"GNF", 0}, {"ISK", 0}, {"JPY", 0}, {"KMF", 0},
    {"KRW", 0}, {"PYG", 0}, {"RWF", 0}, {"UGX", 0}, {"VND", 0}, {"VUV", 0}, {"XAF", 0},
    {"XOF", 0}, {"XPF", 0}, {"BHD", 3}, {"IQD", 3}, {"JOD", 3}, {"KWD", 3}, {"LYD", 3},
    {"OMR", 3}, {"TND", 3}}};

// Refusals read "path: key why", with the key written as the file writes it.
Error refusal(const std::string& path, const std::string& key, const std::string& why) {
  return Error(ErrorCode::refused, path + ": " + key + " " + why);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal text as Python's Decimal reads it: sign, digits with single
// underscores between them, an optional point and exponent, around blanks.
struct DecimalText {
  // The value is digits × 10^exponent. finite is false for the infinity and NaN words. digits may
  // keep leading zeros.
  bool negative = false;
  bool finite = true;
  std::string digits;  // without the point
  std::int64_t exponent = 0;
};

std::string lower(std::string_view text) {
  std::string out(text);
  // This lowers ASCII letters only, which is enough for matching the infinity and NaN words
  // without regard to case.
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Digits from `at`, single underscores between them; false for none or a
// misplaced underscore.
bool take_digits(std::string_view text, size_t& at, std::string& digits) {
  // An underscore at the start of a run, at the end of the text, or before a non-digit is refused,
  // so "1_0" gives "10" while "_1" and "1__0" fail. An empty run succeeds, so callers check for
  // digits themselves.
  size_t begin = at;
  while (at < text.size() && (is_digit(text[at]) || text[at] == '_')) {
    if (text[at] == '_' && (at == begin || at + 1 >= text.size() || !is_digit(text[at + 1]))) {
      return false;
    }
    if (text[at] != '_') digits += text[at];
    ++at;
  }
  return true;
}

// For example, " 1_2.50e-1 " gives digits "1250" with two whole digits, so the exponent is -2 and
// then -1 more, making -3, which is 1.250.
std::optional<DecimalText> read_decimal(std::string_view text) {
  const std::string_view blanks = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  DecimalText out;
  size_t at = 0;
  if (text[0] == '+' || text[0] == '-') out.negative = text[at++] == '-';
  std::string rest = lower(text.substr(at));
  if (rest == "inf" || rest == "infinity" || rest.starts_with("nan") || rest.starts_with("snan")) {
    // For "inf" and "infinity" the payload is empty. NaN may carry a digit payload, as in "nan12".
    size_t word = rest.starts_with("nan") ? 3 : rest.starts_with("snan") ? 4 : rest.size();
    std::string payload = rest.substr(word);
    bool digits = std::all_of(payload.begin(), payload.end(), is_digit);
    if (!digits) return std::nullopt;
    out.finite = false;
    return out;
  }
  if (!take_digits(text, at, out.digits)) return std::nullopt;
  size_t whole = out.digits.size();
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!take_digits(text, at, out.digits)) return std::nullopt;
  }
  // A bare "." or "e5" has no digits and is refused, while ".5" and "5." are accepted.
  if (out.digits.empty()) return std::nullopt;
  // Before any exponent is read, the exponent is minus the count of digits after the point.
  out.exponent = -static_cast<std::int64_t>(out.digits.size() - whole);
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool minus = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::string power;
    if (!take_digits(text, at, power) || power.empty()) return std::nullopt;
    // Leading zeros are stripped but one digit is kept, so "000" becomes "0".
    power.erase(0, std::min(power.find_first_not_of('0'), power.size() - 1));
    // Beyond a trillion either way the rate is refused as too large or too fine.
    std::int64_t size = power.size() > 12 ? kRateCeiling : std::stoll(power);
    out.exponent += minus ? -size : size;
  }
  if (at != text.size()) return std::nullopt;
  return out;
}

// Decimal's str(): plain for an exponent of 0 or less down to 1e-6,
// scientific otherwise.
std::string decimal_shown(const DecimalText& d) {
  std::string digits = d.digits;
  // Leading zeros are dropped, keeping one digit so that zero stays "0".
  size_t lead = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  digits.erase(0, lead);
  std::string sign = d.negative ? "-" : "";
  auto size = static_cast<std::int64_t>(digits.size());
  std::int64_t adjusted = d.exponent + size - 1;
  // For example, digits "1250" with exponent -3 give "1.250", and "5" with exponent -3 gives
  // "0.005". A positive exponent, as in "5" with exponent 2, goes to "5E+2".
  if (d.exponent <= 0 && adjusted >= -6) {
    if (d.exponent == 0) return sign + digits;
    std::int64_t point = size + d.exponent;  // digits before the point
    if (point > 0) return sign + digits.substr(0, point) + "." + digits.substr(point);
    return sign + "0." + std::string(-point, '0') + digits;
  }
  std::string mantissa = digits.substr(0, 1) + (size > 1 ? "." + digits.substr(1) : "");
  return sign + mantissa + "E" + (adjusted < 0 ? "-" : "+") + std::to_string(std::abs(adjusted));
}

const char* const kNumberWanted = "must be a number of the currency per hour";

// The text of a TOML integer, float or string is read as a decimal. Non-finite values are refused,
// as are negatives other than zero, so "-0" passes. The value is then converted to millionths
// exactly, or refused.
Result<Rate> parse_rate(const std::string& path, const std::string& key, const TomlValue& value) {
  using Kind = TomlValue::Kind;
  std::string name = "rate." + key;
  if (value.kind != Kind::kInteger && value.kind != Kind::kFloat && value.kind != Kind::kString) {
    return std::unexpected(refusal(path, name, kNumberWanted));
  }
  auto read = read_decimal(value.text);
  if (!read) {
    return std::unexpected(
        refusal(path, name, std::string(kNumberWanted) + ", not '" + value.text + "'"));
  }
  bool zero = read->finite && read->digits.find_first_not_of('0') == std::string::npos;
  if (!read->finite || (read->negative && !zero)) {
    return std::unexpected(refusal(path, name, "must be a number of 0 or more"));
  }
  // Millionths: the digits moved by the exponent, none of them lost.
  std::string digits = read->digits;
  // For example, "90" has exponent 0, so the shift is 6 and the result is 90000000. "12.5" is
  // digits 125 with exponent -1, so the shift is 5 and the result is 12500000.
  std::int64_t shift = read->exponent + kMaxDecimals;
  if (zero) {
    digits = "0";
    shift = 0;
  }
  // Trailing zeros pay back excess decimals. "1.2500000" is digits 12500000 with exponent -7, so
  // the shift is -1; dropping one zero gives 1250000.
  while (shift < 0 && digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++shift;
  }
  // A significant seventh decimal, as in "0.0000001", cannot be kept and is refused.
  if (shift < 0) {
    return std::unexpected(refusal(path, name, "has more than 6 decimals; a rate is kept to the "
                                               "millionth"));
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  // Text of more than 18 digits is refused before stoll ever sees it, which keeps the conversion
  // within 64 bits.
  if (static_cast<std::int64_t>(digits.size()) + shift > 18 ||
      std::stoll(digits + std::string(shift, '0')) >= kRateCeiling * kMillion) {
    return std::unexpected(refusal(path, name, "must be less than 1000000000000"));
  }
  // The shown text keeps the form the file wrote, e.g. "1.2500000" and not "1.25".
  return Rate{std::stoll(digits + std::string(shift, '0')), decimal_shown(*read)};
}

// Keys keep their file order, and the first bad key or rate stops the whole read.
Result<RateTable> parse_table(const std::string& path, const std::string& prefix,
                              const std::vector<const TomlEntry*>& entries) {
  RateTable rates;
  for (const TomlEntry* entry : entries) {
    const std::string& key = entry->key;
    // An empty key, or a colon at either end of a key, leaves no client name.
    if (key.empty() || key.front() == ':' || key.back() == ':') {
      return std::unexpected(
          refusal(path, "rate." + prefix + python_repr(key),
                  "must name a client (\"acme\") or a role (\"acme:reviewer\")"));
    }
    // For dated tables the prefix carries the date, so refusals name "rate.YYYY-MM-DD.key".
    rates.emplace_back(key, QUOR_TRY(parse_rate(path, prefix + key, entry->value)));
  }
  return rates;
}

// This checks only the shape of the key; CivilDate::parse then judges whether it is a real date. A
// subtable under any other key is kept as undated and later refused by parse_rate, since it is not
// a number.
bool dated_key(const std::string& key) {
  return key.size() == 10 && key[4] == '-' && key[7] == '-' &&
         std::all_of(key.begin(), key.end(), [](char c) { return is_digit(c) || c == '-'; }) &&
         std::count(key.begin(), key.end(), '-') == 2;
}

// Three uppercase ASCII letters, such as "EUR". The code is not checked against any list.
bool currency_code(const TomlValue* value) {
  return value != nullptr && value->kind == TomlValue::Kind::kString && value->text.size() == 3 &&
         std::all_of(value->text.begin(), value->text.end(),
                     [](char c) { return c >= 'A' && c <= 'Z'; });
}

const TomlValue* entry(const TomlValue& table, std::string_view key) {
  for (const TomlEntry& e : table.entries) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

Result<Rates> parse_document(const std::string& path, const TomlValue& document) {
  for (const TomlEntry& e : document.entries) {
    if (e.key != "currency" && e.key != "rate") {
      return std::unexpected(
          refusal(path, e.key, "is not a key of the rates file (currency, rate)"));
    }
  }
  const TomlValue* currency = entry(document, "currency");
  if (!currency_code(currency)) {
    return std::unexpected(
        refusal(path, "currency", "must be a three-letter currency code such as \"EUR\""));
  }
  Rates rates{path, currency->text, 2, {}, {}};
  // A currency missing from the table keeps the 2 digits set above.
  for (const auto& [code, digits] : kMinorDigits) {
    if (code == rates.currency) rates.minor_digits = digits;
  }
  const TomlValue* table = entry(document, "rate");
  if (table != nullptr && table->kind != TomlValue::Kind::kTable) {
    return std::unexpected(
        refusal(path, "rate", "must be a table of hourly rates by client or role"));
  }
  // An empty list lets the loop run when there is no [rate] table.
  static const std::vector<TomlEntry> kNone;
  std::vector<const TomlEntry*> undated;
  for (const TomlEntry& e : table ? table->entries : kNone) {
    if (e.value.kind != TomlValue::Kind::kTable || !dated_key(e.key)) {
      undated.push_back(&e);
      continue;
    }
    std::optional<CivilDate> since = CivilDate::parse(e.key);
    if (!since || since->year() < 1) {  // no year 0 in the calendar's dates
      return std::unexpected(refusal(path, "rate." + e.key, "is not a date (YYYY-MM-DD)"));
    }
    std::vector<const TomlEntry*> entries;
    for (const TomlEntry& inner : e.value.entries) entries.push_back(&inner);
    rates.dated.emplace_back(*since, QUOR_TRY(parse_table(path, e.key + ".", entries)));
  }
  // The sort is stable, so equal dates keep their file order. rate_for walks the result from the
  // latest table back.
  std::stable_sort(rates.dated.begin(), rates.dated.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Undated rates are read after the dated tables, so their refusals come last.
  rates.undated = QUOR_TRY(parse_table(path, "", undated));
  return rates;
}

const Rate* find(const RateTable& table, const std::string& key) {
  for (const auto& [name, rate] : table) {
    if (name == key) return &rate;
  }
  return nullptr;
}

}  // namespace

// With no client there is no rate. A role is tried first only when it is qualified with this
// client, e.g. "acme:reviewer" for "acme". Because each key searches the dated tables and then the
// undated one, an undated role rate beats a dated client rate.
std::optional<Rate> Rates::rate_for(const std::optional<std::string>& client,
                                    const std::optional<std::string>& role, CivilDate day) const {
  if (!client) return std::nullopt;
  bool own_role = role && role->starts_with(*client + ":");
  // The latest table up to the day that names the key, else the undated one.
  auto in_force = [&](const std::string& key) -> const Rate* {
    for (auto it = dated.rbegin(); it != dated.rend(); ++it) {
      // Tables dated after the day are not yet in force.
      if (it->first > day) continue;
      if (const Rate* rate = find(it->second, key)) return rate;
    }
    return find(undated, key);
  };
  if (own_role) {
    if (const Rate* rate = in_force(*role)) return *rate;
  }
  const Rate* rate = in_force(*client);
  return rate ? std::optional<Rate>(*rate) : std::nullopt;
}

std::optional<Rate> Rates::rate_of(const Session& session, CivilDate day) const {
  std::vector<std::string> clients = named_clients(session);
  // Sessions naming no client, or several clients, get no rate.
  if (clients.size() != 1) return std::nullopt;
  return rate_for(clients.front(), session.role, day);
}

// Each key is paired with the name the file writes it under, undated keys first, as refusal
// messages need.
std::vector<std::pair<std::string, std::string>> Rates::keys() const {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& [key, rate] : undated) found.emplace_back(key, "rate." + key);
  for (const auto& [since, table] : dated) {
    for (const auto& [key, rate] : table) {
      found.emplace_back(key, "rate." + since.to_string() + "." + key);
    }
  }
  return found;
}

std::string rates_path(const Workspace& ws) {
  return (ws.storage()->base_dir() / "rates.toml").string();
}

Result<Rates> parse_rates(const std::string& path, std::string_view text) {
  auto table = read_toml_table(text);
  // A file that is not TOML is invalid_input, while refusals of its content use
  // ErrorCode::refused.
  if (!table) {
    return std::unexpected(
        Error(ErrorCode::invalid_input, path + ": not valid TOML: " + table.error().outermost()));
  }
  return parse_document(path, toml_plain(*table));
}

Error no_rates_error(const std::string& path) {
  return Error(ErrorCode::not_found, "No rates: write " + path +
                                         " with currency = \"EUR\" and a [rate] table (acme = 90)");
}

}  // namespace quor::front
