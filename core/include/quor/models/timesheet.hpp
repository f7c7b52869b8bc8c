// Timesheets: what an audience makes of one day's log, signed with Ed25519
// by the people who vouch for it, plus metadata that never takes part in a
// signature (audience, hash of the source log, outcome of the last
// submission).
//
// Three text forms live here: the canonical text of a timesheet (what is
// stored and submitted; keys ordered by bytes, see canonical_json.hpp), the
// signed message (fixed member order, ordinary JSON escaping) and the
// metadata document (compact JSON in a fixed order). All types are plain
// values; every operation returns a new value and none changes its receiver.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/models/session.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor {

// Free-form attributes of the person a timesheet is for.
using Actor = std::unordered_map<std::string, std::string>;
// Signer id -> (key id -> signature text).
using Signatures = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// "Zelnary-generated timesheet v1.0 please see <product address> for details".
std::string timesheet_version_text();

enum class SubmissionStatus { success, failed, partial };

// "success", "failed", "partial".
std::string_view to_string(SubmissionStatus status);
// The status whose text is exactly `text`.
std::optional<SubmissionStatus> parse_submission_status(std::string_view text);

struct TimesheetMeta {
  std::string audience_id;
  std::optional<ZonedInstant> submitted_at;
  std::optional<std::string> log_hash;
  std::optional<SubmissionStatus> submission_status;
  std::optional<std::string> submission_error;

  // Reads a map of texts: "audience_id" is required ("Missing 'audience_id'
  // field"); an unreadable "submitted_at" or unknown "submission_status"
  // is left absent; other keys are ignored.
  static Result<TimesheetMeta> from_dict(const std::unordered_map<std::string, std::string>& map);

  // The metadata document: compact, members in field order, absent fields
  // left out.
  std::string to_json_text() const;
  // Reads a metadata document: "audience_id" required, the rest may be
  // absent or null; a member given twice is refused.
  static Result<TimesheetMeta> from_json_text(std::string_view text);

  friend bool operator==(const TimesheetMeta&, const TimesheetMeta&) = default;
};

// The timesheet without its metadata: what is stored and submitted.
struct SubmittableTimesheet {
  std::string version;
  std::vector<Session> timeline;
  ZonedInstant compiled;
  Actor actor;
  Signatures signatures;
  CivilDate date;
  const TimeZone* timezone = nullptr;

  // The canonical text; fails only on text JSON cannot hold.
  Result<std::string> canonical_form() const;
};

// The signed content: no signatures, no metadata.
struct UnsignedTimesheet {
  Actor actor;
  std::string version;
  CivilDate date;
  ZonedInstant compiled;
  const TimeZone* timezone = nullptr;
  std::vector<Session> timeline;

  // The exact bytes a signature covers: compact JSON, members "actor" (only
  // when not empty, its entries ordered by key bytes), "version", "date",
  // "compiled", "timezone", "timeline", with ordinary JSON escaping.
  Result<std::string> signed_message() const;
};

struct Timesheet {
  Actor actor;
  std::string version;
  CivilDate date;
  ZonedInstant compiled;
  const TimeZone* timezone = nullptr;  // never null in a built value
  std::vector<Session> timeline;
  Signatures signatures;
  TimesheetMeta meta;

  // A timesheet carrying the version text of this build.
  static Timesheet create(Actor actor, CivilDate date, ZonedInstant compiled,
                          const TimeZone* timezone, std::vector<Session> timeline,
                          Signatures signatures, TimesheetMeta meta);

  // A copy signed by `id` with the 32-byte Ed25519 seed `signing_key`:
  // signatures[id] becomes the single entry "ed25519:<hex SHA-256 of the
  // public key>" -> hex signature, replacing any earlier entry of `id`.
  // Fails with "Signing key must be exactly 32 bytes".
  Result<Timesheet> sign(std::string_view id, std::span<const unsigned char> signing_key) const;

  SubmittableTimesheet submittable_timesheet() const;
  UnsignedTimesheet unsigned_timesheet() const;

  // A copy with a new audience and submission time; the hash and the last
  // outcome are kept.
  Timesheet update_meta(std::string audience_id, std::optional<ZonedInstant> submitted_at) const;
  // A copy recording a submission outcome; audience and hash are kept.
  Timesheet with_submission_result(SubmissionStatus status, std::optional<std::string> error,
                                   ZonedInstant submitted_at) const;

  // The timesheet document is the canonical text of submittable_timesheet().
  Result<std::string> to_document() const { return submittable_timesheet().canonical_form(); }
  // Reads a timesheet document; the metadata starts as the default. Fails
  // with the JSON reader's message.
  static Result<Timesheet> from_document(std::string_view text);

  // Field by field; instants compare as instants.
  friend bool operator==(const Timesheet&, const Timesheet&) = default;
};

}  // namespace quor
