// Checking a received timesheet document from its bytes alone: the receiver's
// side of signing.
//
// The document is read strictly (UTF-8, one JSON object, no member given twice
// at any depth, no NaN, nesting bounded, size bounded), the signed message is
// rebuilt from the document's own values (not through the Timesheet model, so
// that what the signer wrote is what is checked) and each Ed25519 signature is
// checked against the keys the caller gives for its signer's name. A signer
// may have several keys (one identity signing from several machines): a
// signature is checked with the given key whose id it is stored under.
//
// Members no signature covers are named, since a receiver would otherwise
// read them as if they were signed. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/utils/signature_check.hpp"
#include "quor/utils/error.hpp"

namespace quor {

enum class SignatureOutcome {
  good,         // made by the given key whose id it carries
  bad,          // stored under a given key's id, but that key did not make it
  unknown_key,  // no key given for the signer's name
  other_key,    // keys given for the name, none with the id it is stored under
  malformed,    // not written as 128 lower-case hex digits
};

// "good", "bad", "unknown key", "other key", "malformed".
std::string_view to_string(SignatureOutcome outcome);

struct SignatureCheck {
  std::string signer;
  std::string key_id;  // as the document stores it
  SignatureOutcome outcome = SignatureOutcome::malformed;
  // The given key the signature is stored under (good or bad), if any.
  std::optional<Ed25519PublicKey> key;

  bool good() const { return outcome == SignatureOutcome::good; }
};

// A member of the document that no signature covers: at the top (session
// absent) or inside the timeline's session number `session` (from 0).
struct UnsignedMember {
  std::optional<std::size_t> session;
  std::string name;
};

struct TimesheetVerification {
  // One per stored signature, signers by the bytes of their names, then by key id.
  std::vector<SignatureCheck> checks;
  std::vector<UnsignedMember> unsigned_members;

  // Signed, every signature good, and every member covered unless
  // `allow_unsigned`.
  bool holds(bool allow_unsigned = false) const;
};

// A signer's name -> every key it may sign with.
using SignerKeys = std::unordered_map<std::string, std::vector<Ed25519PublicKey>>;

// A sender's document is at most this large unless the caller says otherwise.
inline constexpr std::size_t kMaxTimesheetDocumentBytes = std::size_t{16} << 20;

// Checks every signature of the document `text`. Fails (invalid_input) with
// "not a timesheet document ({why})" when the text does not read as one, or
// is longer than `max_bytes`.
Result<TimesheetVerification> verify_timesheet_document(
    std::string_view text, const SignerKeys& keys,
    std::size_t max_bytes = kMaxTimesheetDocumentBytes);

// A key as a key file holds it: the Base64 text of its 32 bytes, white space
// around it allowed. Fails with "not Base64 text" or "{kind} has 32 bytes,
// this one {n}".
Result<Ed25519PublicKey> parse_public_key_text(std::string_view text,
                                               std::string_view kind = "an Ed25519 public key");

}  // namespace quor
