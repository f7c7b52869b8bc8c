/*
 * Builds timesheets and derives new ones from them. create fills in the version text and requires
 * a time zone. sign computes an Ed25519 signature over the message of the unsigned view and
 * returns a copy holding that signer's entry. submittable_timesheet and unsigned_timesheet pick
 * out the fields that the canonical text and the signed message are built from. update_meta and
 * with_submission_result return copies with changed metadata, so every operation leaves the
 * original sheet as it was. Submission statuses are also turned into their text names and read
 * back from them.
 */
#include "quor/models/timesheet.hpp"

#include <algorithm>

#include "quor/utils/crypto.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/version.hpp"

namespace quor {

std::string timesheet_version_text() {
  return format("Zelnary-generated timesheet v1.0 please see {} for details", kProductUrl);
}

std::string_view to_string(SubmissionStatus status) {
  switch (status) {
    case SubmissionStatus::success:
      return "success";
    case SubmissionStatus::failed:
      return "failed";
    case SubmissionStatus::partial:
      return "partial";
  }
  // Reached only when the value is none of the three enumerators, for example after a cast from an
  // integer.
  throw InternalFailure("unknown submission status");
}

std::optional<SubmissionStatus> parse_submission_status(std::string_view text) {
  for (auto status :
       {SubmissionStatus::success, SubmissionStatus::failed, SubmissionStatus::partial}) {
    // Names are matched through to_string, so only the exact lower-case names written are
    // accepted; "Success" gives nullopt.
    if (to_string(status) == text) return status;
  }
  return std::nullopt;
}

Timesheet Timesheet::create(Actor actor, CivilDate date, ZonedInstant compiled,
                            const TimeZone* timezone, std::vector<Session> timeline,
                            Signatures signatures, TimesheetMeta meta) {
  if (timezone == nullptr) throw InternalFailure("timesheet without a time zone");
  return Timesheet{std::move(actor),    timesheet_version_text(), date,
                   compiled,            timezone,                 std::move(timeline),
                   std::move(signatures), std::move(meta)};
}

Result<Timesheet> Timesheet::sign(std::string_view id,
                                  std::span<const unsigned char> signing_key) const {
  Ed25519Seed seed;
  // A seed of the wrong length fails before any message is built.
  if (signing_key.size() != seed.size()) {
    return fail(ErrorCode::invalid_input, "Signing key must be exactly 32 bytes");
  }
  std::copy(signing_key.begin(), signing_key.end(), seed.begin());

  // The message comes from the unsigned view, so existing signatures never enter the signed bytes.
  // Signing the same sheet again under another id therefore covers identical bytes.
  std::string message = QUOR_TRY(unsigned_timesheet().signed_message());
  std::string key_id = ed25519_key_id(ed25519_public_key(seed));
  std::string signature = to_hex(ed25519_sign(seed, message));

  Timesheet signed_copy = *this;
  // Assignment replaces every key entry previously stored under `id` with this single key id and
  // its hex signature.
  signed_copy.signatures[std::string(id)] = {{std::move(key_id), std::move(signature)}};
  return signed_copy;
}

SubmittableTimesheet Timesheet::submittable_timesheet() const {
  return SubmittableTimesheet{version, timeline, compiled, actor, signatures, date, timezone};
}

UnsignedTimesheet Timesheet::unsigned_timesheet() const {
  return UnsignedTimesheet{actor, version, date, compiled, timezone, timeline};
}

Timesheet Timesheet::update_meta(std::string audience_id,
                                 std::optional<ZonedInstant> submitted_at) const {
  Timesheet copy = *this;
  copy.meta.audience_id = std::move(audience_id);
  // The submission status and error are left as they were; only with_submission_result changes
  // them.
  copy.meta.submitted_at = submitted_at;
  return copy;
}

Timesheet Timesheet::with_submission_result(SubmissionStatus status,
                                            std::optional<std::string> error,
                                            ZonedInstant submitted_at) const {
  Timesheet copy = *this;
  copy.meta.submission_status = status;
  copy.meta.submission_error = std::move(error);
  copy.meta.submitted_at = submitted_at;
  return copy;
}

}  // namespace quor
