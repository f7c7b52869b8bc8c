// Checking a received timesheet document: strict reading, the signed message
// rebuilt from the document's own values, and each signature checked.
#include "quor/models/timesheet_verification.hpp"

#include <algorithm>
#include <array>

#include "quor/utils/strings.hpp"
#include "utils/json_reader.hpp"

namespace quor {
namespace {

using nlohmann::json;

// The members of a session in the order the signed message writes them.
constexpr std::array<std::string_view, 11> kSessionOrder = {
    "title", "role", "impact", "mode", "subject", "trackers", "start", "end", "note",
    "reflection_score", "reflection"};
// The members of a document: those the signature covers, and the signatures.
constexpr std::array<std::string_view, 7> kTopMembers = {
    "actor", "version", "date", "compiled", "timezone", "timeline", "signatures"};
// These are the members written between actor and timeline, in the same order
// UnsignedTimesheet::signed_message writes them.
constexpr std::array<std::string_view, 4> kPlainMembers = {"version", "date", "compiled",
                                                           "timezone"};

template <size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Error not_a_document(std::string_view why) {
  return Error(ErrorCode::invalid_input, format("not a timesheet document ({})", why));
}

// The actor as a signer writes it; an empty one is left out, so `{}`, `null`
// or `""` in its place are spellings no signer wrote.
Status check_actor(const json& doc) {
  // An absent actor passes, matching a signer that left out an empty actor.
  auto it = doc.find("actor");
  if (it == doc.end()) return {};
  const json& actor = *it;
  // Only a non-empty object whose values are all strings passes. For example, {"name":"x"} passes,
  // while {} and {"n":1} fail.
  bool texts = actor.is_object() && !actor.empty() &&
               std::all_of(actor.begin(), actor.end(), [](const json& v) { return v.is_string(); });
  if (texts) return {};
  std::string written = actor.is_object() && !actor.empty()
                            ? std::string("an object holding other values than texts")
                            : actor.dump().substr(0, 40);
  return fail(not_a_document(format("the actor is written as {}: a signed document leaves it "
                                    "out or holds an object of texts",
                                    written)));
}

Status check_shape(const json& doc) {
  QUOR_TRY_STATUS(check_actor(doc));
  // Only presence is checked. The values of these members are copied into the signed message
  // exactly as they are dumped.
  for (std::string_view name : {"version", "date", "compiled", "timezone", "timeline"}) {
    if (!doc.contains(std::string(name))) return fail(not_a_document(format("missing member `{}`", name)));
  }
  const json& timeline = doc["timeline"];
  // Every timeline element must be an object; an empty timeline passes.
  if (!timeline.is_array() ||
      !std::all_of(timeline.begin(), timeline.end(), [](const json& s) { return s.is_object(); })) {
    return fail(not_a_document("the timeline is not a list of sessions"));
  }
  if (auto it = doc.find("signatures"); it != doc.end()) {
    if (!it->is_object()) return fail(not_a_document("malformed signatures"));
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
      // Each signer's entry must be a non-empty object. The signature values inside it are checked
      // later by signature_of, which marks bad ones as malformed.
      if (!entry->is_object() || entry->empty()) {
        return fail(not_a_document(format("malformed signature of {}", entry.key())));
      }
    }
  }
  return {};
}

void append_member(std::string& out, std::string_view name, const json& value) {
  // Requires `out` to start with '{'. A comma is added unless this is the first member. The name
  // is dumped through json so it is quoted and escaped the way a dump would write it.
  if (out.back() != '{') out += ',';
  out += json(std::string(name)).dump();
  out += ':';
  out += value.dump();
}

// The bytes a signature covers: the document without signatures as compact
// JSON, members in their fixed order, the actor's entries by key bytes (the
// order of a parsed object).
std::string signed_message(const json& doc) {
  std::string out = "{";
  // The actor is dumped as parsed. nlohmann::json keeps object keys sorted, so its entries come
  // out in byte order, matching the sorted actor the signer writes.
  if (auto it = doc.find("actor"); it != doc.end()) append_member(out, "actor", *it);
  for (std::string_view name : kPlainMembers) append_member(out, name, doc[std::string(name)]);
  // Sessions are written by hand so their members follow kSessionOrder whatever order the document
  // uses. For example, {"end":null,"start":"s"} becomes {"start":"s","end":null}. Missing members
  // are skipped and unknown ones are left out.
  out += out.back() == '{' ? "\"timeline\":[" : ",\"timeline\":[";
  bool first = true;
  for (const json& session : doc["timeline"]) {
    out += first ? "{" : ",{";
    first = false;
    for (std::string_view name : kSessionOrder) {
      if (auto it = session.find(std::string(name)); it != session.end()) append_member(out, name, *it);
    }
    out += '}';
  }
  return out + "]}";
}

std::vector<UnsignedMember> unsigned_members(const json& doc) {
  std::vector<UnsignedMember> out;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    // Top-level members other than the seven known ones are reported without a session number.
    // Unknown session members are reported with their session's index. None of these enter the
    // signed message, so changing them affects no signature.
    if (!is_one_of(it.key(), kTopMembers)) out.push_back({std::nullopt, it.key()});
  }
  const json& timeline = doc["timeline"];
  for (size_t number = 0; number < timeline.size(); ++number) {
    for (auto it = timeline[number].begin(); it != timeline[number].end(); ++it) {
      if (!is_one_of(it.key(), kSessionOrder)) out.push_back({number, it.key()});
    }
  }
  return out;
}

// A signature exactly as a signer writes it: 128 lower-case hex digits.
std::optional<Ed25519Signature> signature_of(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // A 64-byte signature takes 128 hex digits. Upper-case digits give nullopt.
  if (text.size() != 128) return std::nullopt;
  Ed25519Signature out;
  for (size_t i = 0; i < out.size(); ++i) {
    int byte = 0;
    for (char c : text.substr(2 * i, 2)) {
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      byte = byte * 16 + digit;
    }
    out[i] = static_cast<unsigned char>(byte);
  }
  return out;
}

SignatureCheck check_one(const std::string& signer, const std::string& key_id, const json& value,
                         const SignerKeys& keys, const std::string& message) {
  // The check starts as malformed, and each early return keeps the outcome chosen so far.
  SignatureCheck check{signer, key_id, SignatureOutcome::malformed, std::nullopt};
  auto signature = signature_of(value);
  if (!signature) return check;
  auto given = keys.find(signer);
  // A signer with no entry in `keys`, or with an empty key list, is reported as unknown_key.
  if (given == keys.end() || given->second.empty()) {
    check.outcome = SignatureOutcome::unknown_key;
    return check;
  }
  // The key id written in the document is compared with the ids of the signer's configured keys.
  // When none matches, the outcome is other_key.
  auto key = std::find_if(given->second.begin(), given->second.end(),
                          [&](const Ed25519PublicKey& k) { return ed25519_key_id(k) == key_id; });
  if (key == given->second.end()) {
    check.outcome = SignatureOutcome::other_key;
    return check;
  }
  check.key = *key;
  check.outcome = ed25519_verify(*key, *signature, message) ? SignatureOutcome::good
                                                            : SignatureOutcome::bad;
  return check;
}

}  // namespace

std::string_view to_string(SignatureOutcome outcome) {
  switch (outcome) {
    case SignatureOutcome::good: return "good";
    case SignatureOutcome::bad: return "bad";
    case SignatureOutcome::unknown_key: return "unknown key";
    case SignatureOutcome::other_key: return "other key";
    case SignatureOutcome::malformed: break;
  }
  // The malformed case, and any value outside the enumerators, both give "malformed".
  return "malformed";
}

bool TimesheetVerification::holds(bool allow_unsigned) const {
  // At least one check is needed, so a document without signatures never holds. Unsigned members
  // fail the document unless allow_unsigned is set.
  return !checks.empty() &&
         std::all_of(checks.begin(), checks.end(), [](const auto& c) { return c.good(); }) &&
         (allow_unsigned || unsigned_members.empty());
}

Result<TimesheetVerification> verify_timesheet_document(std::string_view text,
                                                        const SignerKeys& keys,
                                                        std::size_t max_bytes) {
  // The size is checked before the UTF-8 check and the parse, so an oversized text is never
  // parsed.
  if (text.size() > max_bytes) {
    return fail(not_a_document(format("larger than {} bytes", max_bytes)));
  }
  if (!is_valid_utf8(text)) return fail(not_a_document("not UTF-8 text"));
  auto parsed = parse_json_strict(text);
  if (!parsed) return fail(not_a_document(parsed.error().outermost()));
  const json& doc = *parsed;
  if (!doc.is_object()) return fail(not_a_document("the JSON is not an object"));
  QUOR_TRY_STATUS(check_shape(doc));

  TimesheetVerification out;
  out.unsigned_members = unsigned_members(doc);
  auto signatures = doc.find("signatures");
  // Without signatures the checks stay empty, but the unsigned members are still reported.
  if (signatures == doc.end()) return out;
  // The message is built once. Each signer and key-id pair then gives one check against it.
  std::string message = signed_message(doc);
  for (auto signer = signatures->begin(); signer != signatures->end(); ++signer) {
    for (auto entry = signer->begin(); entry != signer->end(); ++entry) {
      out.checks.push_back(check_one(signer.key(), entry.key(), *entry, keys, message));
    }
  }
  return out;
}

Result<Ed25519PublicKey> parse_public_key_text(std::string_view text, std::string_view kind) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  size_t first = text.find_first_not_of(kSpace);
  text = first == std::string_view::npos
             ? std::string_view()
             : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  auto bytes = base64_decode(text);
  if (!bytes) return fail(ErrorCode::invalid_input, "not Base64 text");
  if (bytes->size() != 32) {
    return fail(ErrorCode::invalid_input,
                format("{} has 32 bytes, this one {}", kind, bytes->size()));
  }
  Ed25519PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace quor
