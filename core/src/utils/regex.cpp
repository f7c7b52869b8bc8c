/*
 * Wraps a pattern compiled through regex_calls(): the constructor stores the compiled handle in
 * handle_, and the Release deleter hands it back to regex_calls().release when the Regex goes
 * away. Each query checks for a usable handle first and otherwise returns a fixed answer (-1, an
 * empty map, false or 0) without calling through. The three matchers share one helper and differ
 * only in the anchor they pass.
 */
#include "quor/utils/regex.hpp"

#include "libs/regex_calls.hpp"

namespace quor {

Regex::Regex(std::string_view pattern) { handle_.reset(regex_calls().compile(pattern, error_)); }

void Regex::Release::operator()(void* handle) const { regex_calls().release(handle); }

int Regex::group_count() const { return ok() ? regex_calls().group_count(handle_.get()) : -1; }

const std::map<std::string, int>& Regex::named_groups() const {
  // A function-local empty map gives the failed case a reference that stays valid for the caller.
  static const std::map<std::string, int> kNone;
  return ok() ? regex_calls().named_groups(handle_.get()) : kNone;
}

namespace {

bool match(const void* handle, std::string_view text, RegexCalls::Anchor anchor,
           std::span<std::string_view> groups) {
  return handle != nullptr && regex_calls().match(handle, text, anchor, groups.data(),
                                                  static_cast<int>(groups.size()));
}

}  // namespace

bool Regex::search(std::string_view text, std::span<std::string_view> groups) const {
  return match(handle_.get(), text, RegexCalls::Anchor::none, groups);
}

bool Regex::match_prefix(std::string_view text, std::span<std::string_view> groups) const {
  return match(handle_.get(), text, RegexCalls::Anchor::start, groups);
}

bool Regex::full_match(std::string_view text, std::span<std::string_view> groups) const {
  return match(handle_.get(), text, RegexCalls::Anchor::both, groups);
}

int Regex::replace_all(std::string& text, std::string_view rewrite) const {
  return ok() ? regex_calls().replace_all(handle_.get(), text, rewrite) : 0;
}

}  // namespace quor
