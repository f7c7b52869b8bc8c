// Conversions between plans and Python values for the Plan class: the
// serialised dictionary form (as_dict / from_dict), session hints read from
// mappings (with_hints) and the hint dictionaries of the `hints` property.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "quor/models/plan.hpp"

namespace quor::py {

// A sequence of str that is not itself a str; nothing otherwise.
std::optional<std::vector<std::string>> try_str_sequence(pybind11::handle value);
// A dict of str to str; nothing otherwise.
std::optional<std::unordered_map<std::string, std::string>> try_str_dict(pybind11::handle value);

// Trackers in id order, so equal plans give equal dicts.
pybind11::dict trackers_to_py(const std::unordered_map<std::string, std::string>& trackers);

// The keys of the plan file, with the same omissions; dates as YYYY-MM-DD.
pybind11::dict plan_to_dict(const Plan& plan);
// Reads "source" and "valid_from" (KeyError when missing), "valid_until",
// the lists (with "actions" / "objectives" as fall-backs) and "trackers";
// lists and trackers of the wrong shape are taken as empty. No hints.
Plan plan_from_dict(pybind11::dict data);

// All six keys of a hint, absent values as None.
pybind11::dict hint_to_py(const SessionHint& hint);
// One hint from a mapping with the plan file's hint keys; ValueError with
// the reader's message when it cannot be read.
SessionHint hint_from_py(pybind11::handle value);

}  // namespace quor::py
