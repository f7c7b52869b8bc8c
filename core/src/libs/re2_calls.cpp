// The regular expression engine's calls, over RE2.
#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "libs/regex_calls.hpp"

#ifdef QUOR_SHIM_LIBRARY
#include "shim_stamps.hpp"
#endif

namespace quor {
namespace {

// Every opaque handle the table hands out is an RE2 that compile allocated, so this cast is the
// only view taken of it.
const re2::RE2& re2_of(const void* regex) { return *static_cast<const re2::RE2*>(regex); }

void* compile(std::string_view pattern, std::string& error) {
  re2::RE2::Options options;
  options.set_log_errors(false);  // errors are returned, never printed
  // Logging is off and the RE2 is checked at once, so an invalid pattern costs one allocation.
  // That allocation is freed before returning, and null goes back with RE2's message in `error`.
  auto* regex = new re2::RE2(re2::StringPiece(pattern.data(), pattern.size()), options);
  // On success the caller owns the object and must give it back through release.
  if (regex->ok()) return regex;
  error = regex->error();
  delete regex;
  return nullptr;
}

void release(void* regex) { delete static_cast<re2::RE2*>(regex); }

int group_count(const void* regex) { return re2_of(regex).NumberOfCapturingGroups(); }

const std::map<std::string, int>& named_groups(const void* regex) {
  return re2_of(regex).NamedCapturingGroups();
}

bool match(const void* regex, std::string_view text, RegexCalls::Anchor anchor,
           std::string_view* groups, int count) {
  const re2::RE2& re = re2_of(regex);
  // RE2 reports at most the whole match plus each capturing group, and fails a Match asked for
  // more. The request is capped to that count. Example: with two groups and count 5, asked is 3
  // and groups[3] and groups[4] come back empty.
  int asked = std::min(count, re.NumberOfCapturingGroups() + 1);
  // The max with 0 keeps a negative count from becoming a huge size_t.
  std::vector<re2::StringPiece> found(static_cast<size_t>(std::max(asked, 0)));
  bool matched = re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                          anchor == RegexCalls::Anchor::both    ? re2::RE2::ANCHOR_BOTH
                          : anchor == RegexCalls::Anchor::start ? re2::RE2::ANCHOR_START
                                                                : re2::RE2::UNANCHORED,
                          found.data(), asked);
  for (int i = 0; i < count; ++i) {
    // Without a match every view is empty; a group that took no part also has null data.
    const re2::StringPiece* piece = matched && i < asked ? &found[static_cast<size_t>(i)] : nullptr;
    groups[i] = piece != nullptr && piece->data() != nullptr
                    ? std::string_view(piece->data(), piece->size())
                    : std::string_view();
  }
  return matched;
}

// Returns the number of replacements made; `rewrite` may name groups as \1 and so on.
int replace_all(const void* regex, std::string& text, std::string_view rewrite) {
  return re2::RE2::GlobalReplace(&text, re2_of(regex),
                                 re2::StringPiece(rewrite.data(), rewrite.size()));
}

const RegexCalls kCalls{compile, release, group_count, named_groups, match, replace_all};

}  // namespace

// Linked into the program directly: the table is this file's.
#ifndef QUOR_SHIM_LIBRARY
const RegexCalls& regex_calls() { return kCalls; }
#endif

}  // namespace quor

const quor::RegexCalls* quor_regex_calls() { return &quor::kCalls; }

#ifdef QUOR_SHIM_LIBRARY
// What the loader checks before taking the table (shim_library.hpp).
extern "C" const char* quor_regex_calls_stamp() { return quor::kRegexCallsStamp; }
#endif
