// A compiled regular expression in RE2's syntax: matching takes time linear
// in the text, so patterns from files are safe. Named groups are written
// "(?P<name>...)"; an unanchored search finds the leftmost match, taking
// alternatives in order.
//
// The engine is linked in, or, in the Python module of a release build,
// loaded from a library beside the module the first time a pattern is
// compiled (quor_re2.so): most commands never compile one. A Regex is
// immutable once made and safe to use from many threads.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quor {

class Regex {
 public:
  // Never throws for a bad pattern: ok() is false and error() says why.
  explicit Regex(std::string_view pattern);

  bool ok() const { return handle_ != nullptr; }
  // The engine's reason when !ok(): "missing ): (".
  const std::string& error() const { return error_; }

  // Capturing groups, not counting the whole match; -1 when !ok().
  int group_count() const;
  // Each named group's index (from 1).
  const std::map<std::string, int>& named_groups() const;

  // Whether the pattern matches somewhere in `text` (search), at its start
  // (match_prefix: the match begins there, ends where it may) or the whole of
  // it (full_match). `groups[0]` is the match, `groups[i]` group i, for as
  // many as `groups` holds; a group that took no part is a view whose data()
  // is null, unlike one that matched empty text.
  bool search(std::string_view text, std::span<std::string_view> groups = {}) const;
  bool match_prefix(std::string_view text, std::span<std::string_view> groups = {}) const;
  bool full_match(std::string_view text, std::span<std::string_view> groups = {}) const;

  // Replaces every non-overlapping match in `text` by `rewrite`, where "\1"
  // to "\9" stand for groups and "\0" for the match; returns how many.
  int replace_all(std::string& text, std::string_view rewrite) const;

 private:
  struct Release {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Release> handle_;
  std::string error_;
};

}  // namespace quor
