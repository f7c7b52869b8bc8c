// quor_core._front's rates and amounts: the path of rates.toml, the prices
// of any rows of sessions at its rates (the timesheet commands' amounts),
// and what `quor check` says of the file. The Python command reads the
// file's bytes (its own words for a file that does not read) and hands the
// text in; a missing file is None.
#include "python/datetime_convert.hpp"
#include "python/front_args.hpp"
#include "python/registry.hpp"
#include "quor/front/pricing.hpp"
#include "quor/front/rates.hpp"

namespace quor::py {
namespace {

// Wraps the Python callable `sessions` so that it is called only when the result is asked for, and
// again each time, every item it yields going through session_arg. The handle is captured without
// a reference of its own, so the returned function is only good while the Python call that passed
// it is still running.
front::SessionsOf sessions_arg(pyb::handle callable) {
  return [callable]() {
    std::vector<Session> found;
    for (pyb::handle s : callable()) found.push_back(session_arg(s));
    return found;
  };
}

// A priced cell reaches Python as (amount or None, no_rate_seconds, cell text), the shape the
// price docstring gives for each row and for the total.
pyb::tuple cell_to_py(const front::PricedCell& cell) {
  return pyb::make_tuple(optional_to_py(cell.amount), pyb::int_(cell.no_rate_seconds),
                         pyb::str(cell.cell));
}

// A failure is (outermost message, code name), the `failure` slot of price's result.
pyb::object failure_to_py(const Error& error) {
  return pyb::make_tuple(pyb::str(error.outermost()),
                         pyb::str(std::string(error_code_name(error.code()))));
}

// The rates of `text`, checked against the ledger's names.
Result<front::Rates> rates_arg(const Workspace& ws, pyb::handle text, pyb::handle sessions) {
  // The path is worked out before the text is looked at because both the no-file error and any
  // parse error name it.
  std::string path = front::rates_path(ws);
  // None stands for no rates.toml, which fails here rather than parsing as an empty text.
  if (text.is_none()) return std::unexpected(front::no_rates_error(path));
  // QUOR_TRY hands a parse failure back as this function's unexpected result.
  front::Rates rates = QUOR_TRY(front::parse_rates(path, to_str(text, "text")));
  return front::checked_rates(ws, std::move(rates), sessions_arg(sessions));
}

// "whole" and "report" come from Amounts as they are; any other word, "sum" or a misspelling,
// falls through to adding up each row's rounded amount.
front::PricedCell total_of(const front::Amounts& amounts, const std::string& total, int digits) {
  if (total == "whole") return amounts.whole();
  if (total == "report") return amounts.total();
  front::MinorUnits sum = 0;  // "sum": the rounded rows added up, 0 without any
  // A row with no amount adds 0, and its no-rate seconds are not carried over: the summed cell
  // always reports 0 of them.
  for (const auto& [key, price] : amounts.rows()) sum += price.amount(digits).value_or(0);
  std::string text = front::amount_text(sum, digits);
  // The amount and the cell are the same text, so the sum has no separate display form.
  return {text, 0, text};
}

// Arguments: ws, text, items, sessions, and optionally total.
pyb::object price_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  auto rates = rates_arg(ws, a[1], a[3]);
  // On failure the priced slot is None, so the caller sees (failure, None).
  if (!rates) return pyb::make_tuple(failure_to_py(rates.error()), pyb::none());
  // Rows are rounded to the currency's minor digits from the rates.
  front::Amounts amounts(rates->minor_digits);
  pyb::list item_rates;
  // Each item is (rows, seconds, session, day). item_rates gets exactly one entry per item, in
  // order, with None where no rate applies, so it lines up with `items`.
  for (pyb::handle item : a[2]) {
    auto parts = pyb::reinterpret_borrow<pyb::tuple>(item);
    std::vector<std::optional<std::string>> rows;
    for (pyb::handle row : parts[0]) rows.push_back(to_opt_str(row, "row"));
    auto rate = rates->rate_of(session_arg(parts[2]), to_date(parts[3], "day"));
    // The item is still added when it has no rate, so its seconds can count as no-rate time.
    amounts.add(rows, to_int(parts[1], "seconds"), rate);
    item_rates.append(rate ? pyb::object(pyb::make_tuple(pyb::int_(rate->millionths),
                                                         pyb::str(rate->shown)))
                           : pyb::none());
  }
  // Each row's cell comes from amounts.row(key), not from the price in the loop, so the row
  // carries the same formatting as the total.
  pyb::list rows;
  for (const auto& [key, price] : amounts.rows()) {
    rows.append(pyb::make_tuple(optional_to_py(key), cell_to_py(amounts.row(key))));
  }
  // Without a fifth argument the total is "report".
  std::string total = a.given(4) ? to_str(a[4], "total") : "report";
  return pyb::make_tuple(
      pyb::none(), pyb::make_tuple(pyb::str(rates->currency), rows,
                                   cell_to_py(total_of(amounts, total, rates->minor_digits)),
                                   item_rates));
}

pyb::object problems_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  auto rates = front::parse_rates(front::rates_path(ws), to_str(a[1], "text"));
  if (!rates) {
    // A text that is not TOML is named where check reads every file.
    if (rates.error().code() != ErrorCode::refused) return pyb::list();
    return str_list_to_py({rates.error().outermost()});
  }
  return str_list_to_py(front::unknown_rate_keys(ws, *rates, sessions_arg(a[2])));
}

}  // namespace

void register_front_rates(pyb::module_& m) {
  m.attr("rates_path") = make_function(
      m, "rates_path(ws)\n--\n\nThe path of the ledger's rates.toml.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::rates_path(workspace_arg(a[0])));
      });
  m.attr("price") = make_function(
      m,
      "price(ws, text, items, sessions, total='report')\n--\n\n"
      "(failure, priced) of `items` [(rows, seconds, session, day)] at the rates of the\n"
      "text of rates.toml (None: no file). failure: (message, code name) or None. priced:\n"
      "(currency, [(row, (amount, no_rate_seconds, cell))], total (amount,\n"
      "no_rate_seconds, cell), [(millionths, shown) or None of each item]). `sessions()`\n"
      "gives the sessions whose names a key may give, called only when needed. total:\n"
      "'report' (the rows' sum, or the whole priced once when rows share time), 'whole',\n"
      "or 'sum' (the rounded rows added up, 0 without any).",
      [](pyb::handle, const Args& a) { return price_py(a); });
  m.attr("rates_problems") = make_function(
      m,
      "rates_problems(ws, text, sessions)\n--\n\n"
      "What `quor check` says of the text of rates.toml: the key a refusal names, or each\n"
      "key that names no known client or role; nothing for a text that is not TOML.",
      [](pyb::handle, const Args& a) { return problems_py(a); });
}

}  // namespace quor::py
