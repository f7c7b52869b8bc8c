/*
 * Turns filter texts into a Selection and applies it to logs. read_selection splits each text:
 * client and tracker filters become SessionFilters matched here, and every other text goes to the
 * module's Filter parser, where an exact, unqualified value on a plan field is resolved against
 * the values the range's sessions use. Once all texts are read, misplaced adds notes for plan
 * filters whose value is a client's name. Selection::passes requires every filter of both kinds to
 * match, and selected keeps a log's passing sessions in timeline order.
 */
#include "quor/front/selection.hpp"

#include <algorithm>
#include <set>

#include "quor/front/vocabulary.hpp"
#include "quor/models/report_groups.hpp"
#include "quor/utils/case_map.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/white_space.hpp"

namespace quor::front {

namespace {

// The plan fields whose values carry a client ("acme:engineer").
constexpr FilterField kPlanFields[] = {FilterField::kRole, FilterField::kImpact,
                                       FilterField::kMode, FilterField::kSubject};

bool is_plan_field(FilterField field) {
  return std::find(std::begin(kPlanFields), std::end(kPlanFields), field) != std::end(kPlanFields);
}

// (field, operator, value) split as the module splits a filter: "!=" before
// "=" before "~"; nullopt without any.
struct Parts {
  std::string field;
  FilterOperator op;
  std::string value;
};
// The marks are tried in this order, not by position: "!=" goes first because "=" would also match
// inside it and leave "!" in the field. For "Client != acme" this yields field "client",
// kNotEquals and value "acme"; the field is lowered, the value keeps its case.
std::optional<Parts> split(const std::string& text) {
  for (auto [mark, op] : {std::pair{"!=", FilterOperator::kNotEquals},
                          std::pair{"=", FilterOperator::kEquals},
                          std::pair{"~", FilterOperator::kContains}}) {
    auto at = text.find(mark);
    if (at == std::string::npos) continue;
    std::string_view field(text.data(), at);
    std::string_view value(text.data() + at + std::string_view(mark).size());
    return Parts{to_lower_unicode(trim_unicode(field)), op, std::string(trim_unicode(value))};
  }
  return std::nullopt;
}

// The set removes duplicates and sorts, so the returned list is sorted, which misplaced's
// binary_search relies on.
std::vector<std::string> used_values(std::span<const Log* const> logs, FilterField field) {
  std::set<std::string> used;
  for (const Log* log : logs) {
    for (const Session& s : log->timeline()) {
      if (const auto& v = filter_field_value(s, field)) used.insert(*v);
    }
  }
  return {used.begin(), used.end()};
}

std::vector<std::string> used_trackers(std::span<const Log* const> logs) {
  std::set<std::string> used;
  for (const Log* log : logs) {
    for (const Session& s : log->timeline()) used.insert(s.trackers.begin(), s.trackers.end());
  }
  return {used.begin(), used.end()};
}

// A bare value of an exact filter on a plan field or the trackers stands for
// the one used value of that name.
bool resolves(FilterOperator op, const std::string& value) {
  // A contains filter matches text, so it is never resolved, and a value with a colon already
  // names its client: "role=engineer" resolves, while "role=acme:engineer" and "role~eng" do not.
  return op != FilterOperator::kContains && value.find(':') == std::string::npos;
}

// "role=acme" finds nothing when acme is a client that no session uses as a
// role: said, with the filter to use.
std::vector<std::string> misplaced(const std::vector<Filter>& filters,
                                   std::span<const Log* const> logs) {
  std::vector<std::string> notes;
  std::optional<std::set<std::string>> clients;  // a pass over the range: only when needed
  for (const Filter& f : filters) {
    if (!is_plan_field(f.field()) || f.op() == FilterOperator::kContains) continue;
    if (!clients) {
      clients.emplace();
      for (const Log* log : logs) {
        for (const Session& s : log->timeline()) {
          for (auto& c : named_clients(s)) clients->insert(std::move(c));
        }
      }
    }
    // Only a value that names a client can be misplaced; when the range also uses it as this
    // field's own value, the filter finds sessions and no note is given.
    if (!clients->count(f.value())) continue;
    auto used = used_values(logs, f.field());
    if (std::binary_search(used.begin(), used.end(), f.value())) continue;
    notes.push_back(format("'{}' is a client, not a {}: filter with client={}", f.value(),
                           filter_field_name(f.field()), f.value()));
  }
  return notes;
}

Result<Filter> module_filter(const std::string& text, std::span<const Log* const> logs) {
  auto filter = Filter::from_str(text);
  if (!filter) {
    Error error = filter.error();
    // A parse failure is reported as invalid input, with only the outermost message of the error.
    return std::unexpected(Error(ErrorCode::invalid_input, error.outermost()));
  }
  if (!is_plan_field(filter->field()) || !resolves(filter->op(), filter->value())) return filter;
  std::string name(filter_field_name(filter->field()));
  auto value = resolve_filter_value(name, filter->value(), used_values(logs, filter->field()));
  if (!value) return std::unexpected(value.error());
  return Filter(filter->field(), filter->op(), *value);
}

}  // namespace

bool SessionFilter::matches(const Session& session) const {
  std::vector<std::string> values;
  if (field == Field::tracker) {
    values = session.trackers;
  } else if (auto clients = named_clients(session); clients.size() == 1) {
    values = std::move(clients);
  }
  if (values.empty()) return false;
  // Contains compares lowercased text as a substring; equals and not-equals compare exact strings,
  // case included.
  if (op == FilterOperator::kContains) {
    std::string text = to_lower_unicode(value);
    return std::any_of(values.begin(), values.end(), [&](const std::string& v) {
      return to_lower_unicode(v).find(text) != std::string::npos;
    });
  }
  bool found = std::find(values.begin(), values.end(), value) != values.end();
  return op == FilterOperator::kEquals ? found : !found;
}

bool Selection::passes(const Session& session) const {
  return std::all_of(filters.begin(), filters.end(),
                     [&](const Filter& f) { return f.matches(session); }) &&
         std::all_of(own.begin(), own.end(),
                     [&](const SessionFilter& f) { return f.matches(session); });
}

Result<Selection> read_selection(const std::vector<std::string>& texts,
                                 std::span<const Log* const> logs) {
  Selection selection;
  std::optional<std::vector<std::string>> trackers;  // a pass over the range: only when needed
  for (const std::string& text : texts) {
    auto parts = split(text);
    // A text with no operator, or with a field other than client or tracker, is left to the module
    // parser.
    if (!parts || (parts->field != "client" && parts->field != "tracker")) {
      auto filter = module_filter(text, logs);
      if (!filter) return std::unexpected(filter.error());
      selection.filters.push_back(std::move(*filter));
      continue;
    }
    SessionFilter own{parts->field == "client" ? SessionFilter::Field::client
                                               : SessionFilter::Field::tracker,
                      parts->op, parts->value};
    // Only tracker values are resolved here; a client value is kept as typed. The used trackers
    // are gathered once, on the first filter that needs them.
    if (own.field == SessionFilter::Field::tracker && resolves(own.op, own.value)) {
      if (!trackers) trackers = used_trackers(logs);
      auto value = resolve_filter_value("tracker", own.value, *trackers);
      if (!value) return std::unexpected(value.error());
      own.value = *value;
    }
    selection.own.push_back(std::move(own));
  }
  // Notes look only at the module filters, after every text has been read.
  selection.notes = misplaced(selection.filters, logs);
  return selection;
}

Log selected(const Log& log, const Selection& selection) {
  std::vector<Session> kept;
  for (const Session& s : log.timeline()) {
    if (selection.passes(s)) kept.push_back(s);
  }
  return log.with_timeline(std::move(kept));
}

}  // namespace quor::front
