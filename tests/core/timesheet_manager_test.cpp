/*
 * Exercises TimesheetManager through a workspace built on in-memory storage wrapped in a
 * fault-injecting layer, with a fixed clock and a fake plugin host. Each test writes logs and
 * timesheets into the memory store and calls the manager. It then inspects the stored files, the
 * fake audiences' recorded submissions, the store's write counter or captured stderr. The test and
 * the workspace share one MemoryStorage, so files written directly are the ones the manager reads.
 * The FaultStorage wrapper lets a test make the manager's later list or write calls fail by
 * operation and path.
 */
#include "quor/managers/timesheet_manager.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include "quor/utils/crypto.hpp"
#include "quor/workspace/workspace.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;
using testing::FaultStorage;
using testing::MemoryStorage;
using testing::Succeeds;

// The log day and the workspace clock. The clock reads 08:00 UTC on the following day, and every
// generated or submitted_at instant in these tests comes from it.
const CivilDate kDay(2025, 3, 4);
const Instant kNow = date::sys_days(date::year{2025} / 3 / 5) + std::chrono::hours(8);

// An audience that compiles a log into a timesheet of its sessions and
// records what it is asked to submit; either call can be made to fail.
class FakeAudience final : public PluginInstance {
 public:
  explicit FakeAudience(std::string id) : id_(std::move(id)) {}
  std::optional<std::string> id() const override { return id_; }

  // Fails with compile_error when it is set. Otherwise the sheet copies the log's date, zone and
  // timeline, stamps the fixed clock and carries its own log_hash, so a test can see whether the
  // manager replaces that hash.
  Result<Timesheet> compile_time_sheet(const Log& log) override {
    if (compile_error) return fail(*compile_error);
    TimesheetMeta meta;
    meta.audience_id = id_;
    meta.log_hash = "the plugin's own";
    return Timesheet::create({{"name", "Ada"}}, log.date(), ZonedInstant::utc(kNow),
                             log.timezone(), log.timeline(), {}, meta);
  }

  // Records the sheet before checking for a failure, so a failing submission still appears in
  // submitted.
  Status submit_timesheet(const Timesheet& timesheet) override {
    submitted.push_back(timesheet);
    if (submit_error) return fail(*submit_error);
    return {};
  }

  // Tests set these to make the next calls fail; they stay in force until reset.
  std::optional<std::string> compile_error;
  std::optional<std::string> submit_error;
  std::vector<Timesheet> submitted;

 private:
  std::string id_;
};

class FakeHost final : public PluginHost {
 public:
  // Hands out the audiences in insertion order, or fails every call while error is set.
  // get_audience_by_id goes through this, so the error breaks lookups too.
  Result<PluginInstances> plan_remotes() override {
    if (error) return fail(*error);
    return PluginInstances(audiences.begin(), audiences.end());
  }
  Result<std::shared_ptr<PluginInstance>> get_audience_by_id(std::string_view id) override {
    auto all = QUOR_TRY(plan_remotes());
    for (auto& audience : all) {
      if (audience->id() == id) return audience;
    }
    // An empty pointer, not a failure, means no audience has that id.
    return std::shared_ptr<PluginInstance>{};
  }

  std::vector<std::shared_ptr<FakeAudience>> audiences;
  std::optional<std::string> error;
};

class TimesheetManagerTest : public ::testing::Test {
 protected:
  // The config file sets the workspace zone before the workspace is made. The host factory ignores
  // its argument and always returns the same host, so tests can change audiences or error after
  // setup.
  void SetUp() override {
    EXPECT_THAT(memory_->write_string(memory_->config_file(), "timezone = \"Europe/London\"\n"),
                Succeeds());
    acme_ = std::make_shared<FakeAudience>("acme");
    host_->audiences = {acme_, std::make_shared<FakeAudience>("bravo")};
    // The lambda captures its own shared pointer to the host rather than the fixture member.
    auto host = host_;
    auto ws = Workspace::with_storage(
        storage_, WorkspaceOptions{.clock = std::make_shared<ManualClock>(kNow),
                                   .plugin_host = [host](auto) { return host; },
                                   .blocking_wait = {}});
    ASSERT_THAT(ws, Succeeds());
    workspace_ = *ws;
    manager_ = workspace_->timesheet_manager();
  }

  void store_log(const Log& log) {
    // Stores the log at its dated path in the form the manager reads. Rendering it needs the
    // worked example's tracker list.
    ASSERT_THAT(memory_->write_string(memory_->log_file_path(log.date()),
                                      log.to_log_file(testing::worked_example_trackers()).value()),
                Succeeds());
  }
  // The log changed: a session appended at 14:00.
  static Log with_review(const Log& log) {
    // Returns a changed copy of the log, so its stored text and hash differ from the original's.
    return log.append_session(
        testing::session("Review", testing::at(kDay, 14, 0, log.timezone())));
  }
  std::string stored_log_hash(CivilDate day) {
    // Hashes the raw stored text of the day's log, which is what compile is expected to stamp.
    return Log::calculate_hash(memory_->files()[memory_->log_file_path(day).string()]);
  }
  Timesheet compiled() {
    // Compiles the worked example through the manager for the first audience. On failure it
    // records a test failure and returns an empty sheet so the test can go on.
    auto sheet = manager_->compile(testing::worked_example_log(), *acme_);
    EXPECT_THAT(sheet, Succeeds());
    return sheet.value_or(Timesheet{});
  }
  Timesheet plain(std::string audience, CivilDate day = kDay) {
    TimesheetMeta meta;
    meta.audience_id = std::move(audience);
    // A UTC sheet with no actor, timeline or log hash, for tests where only the audience and day
    // matter.
    return Timesheet::create({}, day, ZonedInstant::utc(kNow), testing::zone("UTC"), {}, {},
                             meta);
  }
  std::string file(const std::string& relative) {
    return memory_->files()["/ledger/timesheets/" + relative];
  }

  // The test writes through memory_ directly, while the workspace goes through storage_, so
  // injected faults affect only the manager's calls.
  std::shared_ptr<MemoryStorage> memory_ = std::make_shared<MemoryStorage>();
  std::shared_ptr<FaultStorage> storage_ = std::make_shared<FaultStorage>(memory_);
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::shared_ptr<FakeAudience> acme_;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<TimesheetManager> manager_;
};

// The document file holds the canonical submittable form and the .meta file holds the metadata as
// JSON. A second write with a failed result and a changed actor replaces both.
TEST_F(TimesheetManagerTest, WritesDocumentAndMetadataAndReadsThemBack) {
  store_log(testing::worked_example_log());
  Timesheet sheet = compiled();
  ASSERT_THAT(manager_->write_timesheet(sheet), Succeeds());
  EXPECT_EQ(file("acme/2025-03-04.json"), sheet.submittable_timesheet().canonical_form().value());
  EXPECT_EQ(file("acme/2025-03-04.json.meta"), sheet.meta.to_json_text());
  EXPECT_EQ(manager_->get_timesheet("acme", kDay).value(), std::optional<Timesheet>(sheet));

  Timesheet again = sheet.with_submission_result(SubmissionStatus::failed, "down",
                                                 ZonedInstant::utc(kNow));
  again.actor["name"] = "Grace";
  ASSERT_THAT(manager_->write_timesheet(again), Succeeds());
  EXPECT_EQ(manager_->get_timesheet("acme", kDay).value(), std::optional<Timesheet>(again));

  // A day with no files reads as no timesheet rather than as an error.
  EXPECT_EQ(manager_->get_timesheet("acme", kDay.add_days(1)).value(), std::nullopt);
  ASSERT_THAT(memory_->delete_file("/ledger/timesheets/acme/2025-03-04.json.meta"), Succeeds());
  // Without its metadata file, the document still reads, with fresh metadata naming only the
  // audience from the path.
  auto bare = manager_->get_timesheet("acme", kDay).value();
  ASSERT_TRUE(bare.has_value());
  TimesheetMeta fresh;
  fresh.audience_id = "acme";
  EXPECT_EQ(bare->meta, fresh);
  EXPECT_EQ(bare->actor, again.actor);
}

TEST_F(TimesheetManagerTest, MetadataNamingAnotherAudienceIsRefused) {
  ASSERT_THAT(manager_->write_timesheet(plain("acme")), Succeeds());
  // The metadata's audience id must equal the directory it sits in. A climbing path and another
  // audience's id both fail the read, with the mismatch as root cause.
  for (std::string named : {"../../../x", "bravo"}) {
    TimesheetMeta meta;
    meta.audience_id = named;
    ASSERT_THAT(memory_->write_string("/ledger/timesheets/acme/2025-03-04.json.meta",
                                      meta.to_json_text()),
                Succeeds());
    auto read = manager_->get_timesheet("acme", kDay);
    EXPECT_THAT(read, FailsWith("Failed to read timesheet for acme on 2025-03-04"));
    EXPECT_EQ(read.error().root_cause(), "its metadata names the audience '" + named + "'");
  }
}

TEST_F(TimesheetManagerTest, DeleteRemovesBothFilesAndKeepsTheDirectory) {
  ASSERT_THAT(manager_->write_timesheet(plain("acme")), Succeeds());
  // Deleting removes both files but leaves the audience directory. A second delete fails because
  // the document no longer exists.
  ASSERT_THAT(manager_->delete_timesheet("acme", kDay), Succeeds());
  EXPECT_TRUE(memory_->files().count("/ledger/timesheets/acme/2025-03-04.json") == 0);
  EXPECT_TRUE(memory_->files().count("/ledger/timesheets/acme/2025-03-04.json.meta") == 0);
  EXPECT_TRUE(memory_->exists("/ledger/timesheets/acme"));
  EXPECT_THAT(manager_->delete_timesheet("acme", kDay),
              FailsWith("Timesheet for audience 'acme' on 2025-03-04 does not exist"));
}

// An audience id names a directory: one that would leave the timesheet
// directory, or land where the listing never looks, is refused before any
// file is touched or any plugin is asked.
TEST_F(TimesheetManagerTest, RefusesUnsafeAudienceIds) {
  // Covers the empty id, both dot names, a path into a sibling directory and an id with an
  // embedded NUL. The length argument keeps the NUL inside the string.
  for (std::string id : {std::string(""), std::string("."), std::string(".."),
                         std::string("../logs"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    // The fake is registered with the host so a refusal cannot come from a missing audience, and
    // its empty submitted list shows the plugin was never asked.
    host_->audiences.push_back(std::make_shared<FakeAudience>(id));
    auto before = memory_->write_count();
    std::string message = "Invalid audience name '" + id + "'";
    EXPECT_THAT(manager_->write_timesheet(plain(id)), FailsWith(message));
    EXPECT_THAT(manager_->submit(plain(id)), FailsWith(message));
    EXPECT_THAT(manager_->get_timesheet(id, kDay), FailsWith(message));
    EXPECT_THAT(manager_->delete_timesheet(id, kDay), FailsWith(message));
    EXPECT_EQ(memory_->write_count(), before);
    EXPECT_TRUE(host_->audiences.back()->submitted.empty());
  }
}

TEST_F(TimesheetManagerTest, ListsByDateThenDirectoryOrder) {
  // Sheets are written out of order across two audiences and three days. The listing sorts by
  // date, then by audience directory order; a date filter keeps only that day and is empty when
  // nothing matches.
  for (const auto& sheet : {plain("bravo", kDay), plain("acme", kDay.add_days(1)),
                            plain("acme", kDay), plain("bravo", kDay.add_days(-1))}) {
    ASSERT_THAT(manager_->write_timesheet(sheet), Succeeds());
  }
  auto key = [](const std::vector<Timesheet>& sheets) {
    std::vector<std::string> out;
    for (const auto& s : sheets) out.push_back(s.meta.audience_id + "@" + s.date.to_string());
    return out;
  };
  EXPECT_EQ(key(manager_->list_timesheets(std::nullopt).value()),
            (std::vector<std::string>{"bravo@2025-03-03", "acme@2025-03-04", "bravo@2025-03-04",
                                      "acme@2025-03-05"}));
  EXPECT_EQ(key(manager_->list_timesheets(kDay).value()),
            (std::vector<std::string>{"acme@2025-03-04", "bravo@2025-03-04"}));
  EXPECT_TRUE(manager_->list_timesheets(CivilDate(2024, 1, 1)).value().empty());
}

// Bad entries are reported and skipped; nothing is deleted or rewritten.
TEST_F(TimesheetManagerTest, ListingWarnsAboutBadEntriesAndLeavesThemAlone) {
  ASSERT_THAT(manager_->write_timesheet(plain("acme")), Succeeds());
  ASSERT_THAT(manager_->write_timesheet(plain("bravo")), Succeeds());
  // The bad entries are a document with a non-date name, a document that is not JSON, metadata
  // that is a JSON array, a plain file at the top level and a directory whose name the listing
  // cannot use.
  ASSERT_THAT(memory_->write_string("/ledger/timesheets/acme/notes.json", "{}"), Succeeds());
  ASSERT_THAT(memory_->write_string("/ledger/timesheets/acme/2025-03-05.json", "{not json"),
              Succeeds());
  ASSERT_THAT(memory_->write_string("/ledger/timesheets/bravo/2025-03-04.json.meta", "[]"),
              Succeeds());
  ASSERT_THAT(memory_->write_string("/ledger/timesheets/README", "a plain file"), Succeeds());
  ASSERT_THAT(memory_->create_dir_all("/ledger/timesheets/\xff"), Succeeds());
  // A snapshot of every stored file, compared at the end to show that listing changes nothing.
  auto before = memory_->files();

  ::testing::internal::CaptureStderr();
  auto listed = manager_->list_timesheets(std::nullopt);
  std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_THAT(listed, Succeeds());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().meta.audience_id, "acme");
  // Only the first audience's sheet survives. The plain top-level file draws no message,
  // unreadable sheets give errors and bad names give warnings, one line each.
  EXPECT_EQ(err,
            "[ERROR] Failed to load timesheet acme/2025-03-05: Failed to parse timesheet for "
            "acme on 2025-03-05\n"
            "[WARN] Skipping file with invalid date format 'notes': input contains invalid "
            "characters\n"
            "[ERROR] Failed to load timesheet bravo/2025-03-04: Failed to parse timesheet "
            "metadata\n"
            "[WARN] Skipping directory with invalid name: /ledger/timesheets/\xEF\xBF\xBD\n");
  EXPECT_EQ(memory_->files(), before);
}

TEST_F(TimesheetManagerTest, ListingFailsWhenADirectoryCannotBeListed) {
  ASSERT_THAT(manager_->write_timesheet(plain("acme")), Succeeds());
  ASSERT_THAT(memory_->write_string("/ledger/timesheets/bravo/\xff.json", "{}"), Succeeds());
  // A file name that cannot be read fails the whole listing, whereas a bad directory name is only
  // skipped.
  EXPECT_THAT(manager_->list_timesheets(std::nullopt), FailsWith("Invalid filename"));

  // fail_on makes that operation fail on that path. A dated listing still lists each audience's
  // directory, and the failed-submission search lists the top directory first.
  storage_->fail_on("list", "/ledger/timesheets/acme");
  EXPECT_THAT(manager_->list_timesheets(kDay), FailsWith("Failed to list timesheet files"));
  storage_->fail_on("list", "/ledger/timesheets");
  EXPECT_THAT(manager_->find_failed_submissions(kDay),
              FailsWith("Failed to list audience directories"));
}

TEST_F(TimesheetManagerTest, CompileStampsTheHashOfTheStoredLog) {
  store_log(testing::worked_example_log());
  // The argument differs from the stored file: the stored text is hashed.
  Log edited(kDay, testing::zone("Europe/London"));
  // compile hashes the stored log file for the log's date, replacing the plugin's hash. The
  // in-memory argument only feeds the plugin, which is why the timeline is empty and no signatures
  // are added.
  auto sheet = manager_->compile(edited, *acme_);
  ASSERT_THAT(sheet, Succeeds());
  EXPECT_EQ(sheet->meta.log_hash, stored_log_hash(kDay));
  EXPECT_EQ(sheet->meta.audience_id, "acme");
  EXPECT_EQ(sheet->actor, (Actor{{"name", "Ada"}}));
  EXPECT_TRUE(sheet->timeline.empty());
  EXPECT_TRUE(sheet->signatures.empty());

  acme_->compile_error = "RuntimeError: no rates";
  // The plugin's error text is kept and prefixed.
  EXPECT_THAT(manager_->compile(edited, *acme_),
              FailsWith("Failed to compile timesheet: RuntimeError: no rates"));
  // A log whose day has no stored file fails, since there is no text to hash.
  EXPECT_THAT(manager_->compile(Log(kDay.add_days(1), testing::zone("UTC")), *acme_),
              FailsWith("Failed to read log file for 2025-03-05"));
}

TEST_F(TimesheetManagerTest, StaleOnceTheLogChanges) {
  Log log = testing::worked_example_log();
  store_log(log);
  ASSERT_THAT(manager_->write_timesheet(compiled()), Succeeds());
  // Stale means the stored hash differs from the current log file's hash. A sheet without a hash
  // never counts, and neither does any sheet once the log file is gone.
  ASSERT_THAT(manager_->write_timesheet(plain("bravo")), Succeeds());  // no hash
  EXPECT_TRUE(manager_->find_stale_timesheets(std::nullopt).value().empty());

  store_log(with_review(log));
  auto stale = manager_->find_stale_timesheets(kDay);
  ASSERT_THAT(stale, Succeeds());
  ASSERT_EQ(stale->size(), 1u);
  EXPECT_EQ(stale->front().meta.audience_id, "acme");

  ASSERT_THAT(memory_->delete_file(memory_->log_file_path(kDay)), Succeeds());
  EXPECT_TRUE(manager_->find_stale_timesheets(std::nullopt).value().empty());
}

TEST_F(TimesheetManagerTest, SignsWithEachIdentityThatHasAKey) {
  auto& identities = *workspace_->identity_manager();
  // Two identities are created with keys, and the third name used below has none.
  Ed25519Seed alice = identities.create_identity("alice", false).value();
  Ed25519Seed bob = identities.create_identity("bob", false).value();
  Timesheet sheet = plain("acme");

  ::testing::internal::CaptureStderr();
  // The id without a key only draws a warning. The result equals signing in the given order with
  // each remaining key.
  auto signed_sheet = manager_->sign_timesheet(sheet, {"alice", "carol", "bob"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: No identity key found for 'carol'\n");
  ASSERT_THAT(signed_sheet, Succeeds());
  EXPECT_EQ(*signed_sheet, sheet.sign("alice", alice).value().sign("bob", bob).value());

  // The signature verifies against the signed message with the public key.
  std::string message = sheet.unsigned_timesheet().signed_message().value();
  auto public_key = ed25519_public_key(bob);
  const auto& [key_id, hex] = *signed_sheet->signatures.at("bob").begin();
  // The key id is the ed25519 prefix plus the hex SHA-256 of the public key. The value is a
  // 64-byte detached signature in hex over the unsigned sheet's message.
  EXPECT_EQ(key_id, "ed25519:" + to_hex(sha256(public_key)));
  std::string raw(64, '\0');
  ASSERT_EQ(sodium_hex2bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), hex.data(),
                           hex.size(), nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(raw.data()),
                                        reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), public_key.data()),
            0);

  // An empty list returns the sheet unchanged. A list in which no id has a key fails, and an id
  // that is not a valid identity name fails at lookup.
  EXPECT_EQ(manager_->sign_timesheet(sheet, {}).value(), sheet);
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(manager_->sign_timesheet(sheet, {"carol"}),
              FailsWith("No valid signing keys found for any of the 1 signing IDs"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(manager_->sign_timesheet(sheet, {"x/y"}), FailsWith("Failed to get identity 'x/y'"));
}

TEST_F(TimesheetManagerTest, SubmitRecordsSuccess) {
  store_log(testing::worked_example_log());
  Timesheet sheet = compiled();
  // submit hands the sheet to the audience unchanged, then stores it with success status, no
  // error, the clock's time and the compiled log hash. submitted_at is written in UTC Z form.
  ASSERT_THAT(manager_->submit(sheet), Succeeds());
  ASSERT_EQ(acme_->submitted.size(), 1u);
  EXPECT_EQ(acme_->submitted.front(), sheet);

  auto stored = manager_->get_timesheet("acme", kDay).value();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->meta.submission_status, SubmissionStatus::success);
  EXPECT_EQ(stored->meta.submission_error, std::nullopt);
  EXPECT_EQ(stored->meta.submitted_at, ZonedInstant::utc(kNow));
  EXPECT_EQ(stored->meta.log_hash, sheet.meta.log_hash);
  EXPECT_NE(file("acme/2025-03-04.json.meta").find("\"submitted_at\":\"2025-03-05T08:00:00Z\""),
            std::string::npos);
}

TEST_F(TimesheetManagerTest, SubmitStoresAFailureBeforeReportingIt) {
  acme_->submit_error = "RuntimeError: down";
  Timesheet sheet = plain("acme");
  // The failure is stored with the plugin's text and the clock's time before the error is
  // returned, so the failed-submission search finds it.
  EXPECT_THAT(manager_->submit(sheet), FailsWith("Failed to submit timesheet: RuntimeError: down"));
  auto failed = manager_->find_failed_submissions(std::nullopt);
  ASSERT_THAT(failed, Succeeds());
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ(failed->front().meta.submission_status, SubmissionStatus::failed);
  EXPECT_EQ(failed->front().meta.submission_error, "RuntimeError: down");
  EXPECT_EQ(failed->front().meta.submitted_at, ZonedInstant::utc(kNow));

  // A success afterwards clears the error; partial outcomes are not failures.
  acme_->submit_error.reset();
  // Resubmitting the stored failed sheet succeeds and drops it from the failed list. A partial
  // status written directly is not counted as failed.
  ASSERT_THAT(manager_->submit(failed->front()), Succeeds());
  EXPECT_TRUE(manager_->find_failed_submissions(kDay).value().empty());
  ASSERT_THAT(manager_->write_timesheet(sheet.with_submission_result(
                  SubmissionStatus::partial, "half", ZonedInstant::utc(kNow))),
              Succeeds());
  EXPECT_TRUE(manager_->find_failed_submissions(kDay).value().empty());
}

TEST_F(TimesheetManagerTest, SubmitToAMissingOrBrokenAudienceStoresNothing) {
  auto before = memory_->write_count();
  // An unknown audience and a host that cannot create its plugins both fail submit without any
  // write. audiences() reports the same host error.
  EXPECT_THAT(manager_->submit(plain("zulu")), FailsWith("No audience found for zulu"));
  host_->error = "Failed to instantiate plan remote plugin 'acme'";
  EXPECT_THAT(manager_->submit(plain("acme")),
              FailsWith("Failed to instantiate plan remote plugin 'acme'"));
  EXPECT_THAT(manager_->audiences(), FailsWith("Failed to instantiate plan remote plugin 'acme'"));
  EXPECT_EQ(memory_->write_count(), before);
}

// The metadata is written after the document: when it cannot be, the old
// metadata's hash marks a recompiled document stale, and a submission's
// outcome reports the storage failure rather than the plugin's verdict.
TEST_F(TimesheetManagerTest, AFailedMetadataWriteLeavesAFindableState) {
  Log log = testing::worked_example_log();
  store_log(log);
  ASSERT_THAT(manager_->write_timesheet(compiled()), Succeeds());
  store_log(with_review(log));
  Timesheet recompiled = compiled();

  // From here on, writes to metadata files fail, including the one submit makes after the plugin
  // has answered.
  storage_->fail_on("write", ".meta");
  EXPECT_THAT(manager_->write_timesheet(recompiled),
              FailsWith("Failed to write timesheet metadata"));
  auto stale = manager_->find_stale_timesheets(kDay).value();
  ASSERT_EQ(stale.size(), 1u);
  // The stale sheet read back carries the recompiled timeline, which shows the document was
  // written before the metadata.
  EXPECT_EQ(stale.front().timeline, recompiled.timeline);

  acme_->submit_error = "RuntimeError: down";
  EXPECT_THAT(manager_->submit(recompiled), FailsWith("Failed to write timesheet metadata"));
}

TEST_F(TimesheetManagerTest, AudiencesComeFromThePluginHost) {
  // Audiences come back in the host's order. get_audience returns the same pointer for a known id
  // and a null pointer, not a failure, for an unknown one.
  auto all = manager_->audiences();
  ASSERT_THAT(all, Succeeds());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1]->id(), "bravo");
  EXPECT_EQ(manager_->get_audience("bravo").value(), (*all)[1]);
  EXPECT_EQ(manager_->get_audience("zulu").value(), nullptr);
}

TEST_F(TimesheetManagerTest, WorkspaceOperationsFailOnceItIsGone) {
  store_log(testing::worked_example_log());
  Timesheet sheet = compiled();
  // The manager does not keep the workspace alive. Once the test drops it, operations that need
  // plugins, identities or the log fail, while writing and listing stored timesheets still work.
  workspace_.reset();
  const char* gone = "Workspace no longer available";
  EXPECT_THAT(manager_->audiences(), FailsWith(gone));
  EXPECT_THAT(manager_->get_audience("acme"), FailsWith(gone));
  EXPECT_THAT(manager_->compile(testing::worked_example_log(), *acme_), FailsWith(gone));
  EXPECT_THAT(manager_->find_stale_timesheets(std::nullopt), FailsWith(gone));
  EXPECT_THAT(manager_->sign_timesheet(sheet, {}), FailsWith(gone));
  EXPECT_THAT(manager_->submit(sheet), FailsWith(gone));
  // Stored timesheets need only the storage.
  EXPECT_THAT(manager_->write_timesheet(sheet), Succeeds());
  EXPECT_EQ(manager_->list_timesheets(std::nullopt).value().size(), 1u);
}

}  // namespace
}  // namespace quor
