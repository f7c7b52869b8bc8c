/*
 * Checks that an Error keeps its ErrorCode and foreign-cause mark as context layers are added,
 * through with_context, QUOR_TRY, QUOR_TRY_STATUS or context on a copy. full_text joins the layers
 * outermost first, separated by ": ". Also covers with_code, and the code carried by failures from
 * storage, names, dates, TOML, session JSON, date text, zones, globs and canonical JSON.
 */
#include "quor/utils/error.hpp"

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "quor/models/session.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/storage/glob.hpp"
#include "quor/utils/natural_date.hpp"
#include "quor/utils/safe_name.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"
#include "support/memory_storage.hpp"
#include "utils/canonical_json.hpp"
#include "utils/toml_reader.hpp"

namespace quor {
namespace {

using testing::status_of;

// A nonzero mark, so it differs from the 0 that a plain Error reports.
constexpr std::uint64_t kMark = 7;

Result<int> failing(ErrorCode code) { return fail(Error(code, "inner").with_foreign_cause(kMark)); }

Result<int> through_try(ErrorCode code) {
  // On error QUOR_TRY returns the failure from through_try at once, so the +1 runs only on
  // success.
  int value = QUOR_TRY(with_context(failing(code), "middle"));
  return value + 1;
}

Status through_try_status(ErrorCode code) {
  // Here the context is given as a callable that yields the text, the second form with_context
  // takes.
  QUOR_TRY_STATUS(with_context(through_try(code), [] { return std::string("outer"); }));
  return {};
}

TEST(Error, PlainFailureHasNoCause) {
  EXPECT_EQ(Error("x").code(), ErrorCode::unspecified);
  EXPECT_EQ(Result<int>(fail("x")).error().code(), ErrorCode::unspecified);
}

// The cause, and the mark of a wrapped foreign failure, are set once, where
// the failure happens; every layer above only adds words.
TEST(Error, CodeAndMarkSurviveContextAndTryChains) {
  for (ErrorCode code :
       {ErrorCode::invalid_input, ErrorCode::not_found, ErrorCode::changed_since_read,
        ErrorCode::conflict, ErrorCode::io, ErrorCode::uninitialized, ErrorCode::refused}) {
    Status status = through_try_status(code);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), code);
    EXPECT_EQ(status.error().foreign_cause(), kMark);
    EXPECT_EQ(status.error().full_text(), "outer: middle: inner");

    Error copied = status.error();
    // Calling context on an lvalue changes it in place and still keeps the code and the mark.
    copied.context("lvalue");
    EXPECT_EQ(copied.code(), code);
    EXPECT_EQ(copied.foreign_cause(), kMark);
    EXPECT_EQ(Error(code, "a").context("b").code(), code);
    EXPECT_EQ(Result<int>(fail(std::move(copied))).error().foreign_cause(), kMark);
  }
  EXPECT_EQ(Error("plain").context("outer").foreign_cause(), 0u);
}

TEST(Error, WithCodeRenamesTheCauseAndKeepsTheMessages) {
  Error error = Error(ErrorCode::io, "No such file").context("Failed to read file: x");
  // with_code replaces only the code; the message chain is unchanged.
  error.with_code(ErrorCode::not_found);
  EXPECT_EQ(error.code(), ErrorCode::not_found);
  EXPECT_EQ(error.full_text(), "Failed to read file: x: No such file");
  EXPECT_EQ(Error("y").with_code(ErrorCode::conflict).code(), ErrorCode::conflict);
}

// Failures below the managers: where the ledger is, its files, and what is
// read from them.
TEST(Error, SitesNameTheirCause) {
  testing::ScratchDir dir;
  const char* saved = std::getenv("QUOR_DIR");
  std::string old = saved != nullptr ? saved : "";
  // Points QUOR_DIR at a folder that was never made, so create finds no ledger. The old value is
  // put back before any assertion.
  setenv("QUOR_DIR", (dir.path() / "none").c_str(), 1);
  auto missing_ledger = FileSystemStorage::create();
  if (saved != nullptr) {
    setenv("QUOR_DIR", old.c_str(), 1);
  } else {
    unsetenv("QUOR_DIR");
  }
  EXPECT_THAT(missing_ledger, testing::FailsWithCode(ErrorCode::uninitialized));

  auto storage = FileSystemStorage::at_path(dir.path());
  // Makes f a file, so a path below it fails with io rather than not_found.
  ASSERT_TRUE(storage->write_string(dir.path() / "f", ""));
  // A missing file is not_found, while passing through a file as if it were a folder is io. Bad
  // names, dates, text and patterns are all invalid_input.
  struct Case {
    const char* what;
    std::function<Status()> act;
    ErrorCode code;
  } cases[] = {
      {"missing file", [&] { return status_of(storage->read_string(dir.path() / "x")); },
       ErrorCode::not_found},
      {"a file read as a folder",
       [&] { return status_of(storage->read_string(dir.path() / "f" / "y")); }, ErrorCode::io},
      {"a file written as a folder",
       [&] { return storage->write_string(dir.path() / "f" / "y", ""); }, ErrorCode::io},
      {"bad name", [] { return check_file_name("identity", ".."); }, ErrorCode::invalid_input},
      {"bad date", [] { return status_of(parse_civil_date("2025-02-30")); },
       ErrorCode::invalid_input},
      {"bad TOML", [] { return status_of(parse_toml("a = ")); }, ErrorCode::invalid_input},
      {"bad session JSON", [] { return status_of(Session::from_json_text("{}")); },
       ErrorCode::invalid_input},
      {"bad date text",
       [] { return status_of(parse_natural_instant("the day after never", ZonedInstant())); },
       ErrorCode::invalid_input},
      {"unknown zone", [] { return status_of(time_zone_by_name("Nowhere/Atlantis")); },
       ErrorCode::invalid_input},
      {"bad pattern", [] { return validate_glob("[a"); }, ErrorCode::invalid_input},
      {"JSON text not UTF-8", [] { return status_of(to_canonical_json(nlohmann::json("\xff"))); },
       ErrorCode::invalid_input},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(c.act(), testing::FailsWithCode(c.code)) << c.what;
  }
}

}  // namespace
}  // namespace quor
