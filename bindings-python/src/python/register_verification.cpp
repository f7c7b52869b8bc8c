// verify_timesheet, TimesheetVerification and SignatureCheck: a receiver's
// check of a timesheet document, done by the core (timesheet_verification.hpp).
//
// The keys arrive in the forms a sender hands them out: the 32 bytes, the
// Base64 text of a .pub file, or the dict IdentityManager.get_public_identity
// gives; a signer with several keys (one identity on several machines) maps
// to a list of them.
#include <algorithm>
#include <string>
#include <vector>

#include "python/registry.hpp"
#include "quor/models/timesheet_verification.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// Keeps the core result together with the caller's allow_unsigned, so __bool__ and __repr__ can
// judge the result later without the core storing the flag.
struct PyVerification {
  TimesheetVerification value;
  bool allow_unsigned = false;
};

// Copies the 32 key bytes into a Python bytes object; used for SignatureCheck.key and read_key.
pyb::bytes key_bytes(const Ed25519PublicKey& key) {
  return pyb::bytes(std::string(as_chars(key)));
}

// One key in any of its shared forms; ValueError names the signer.
Ed25519PublicKey key_of(const std::string& signer, pyb::handle value) {
  // A dict's verifying_key is read by this same function, so it may itself be bytes or Base64
  // text. A key_id, when present, must be a str equal to the key's computed id; a non-str key_id
  // also raises, while a missing key_id is accepted.
  if (PyDict_Check(value.ptr())) {
    pyb::dict identity = pyb::reinterpret_borrow<pyb::dict>(value);
    if (!identity.contains("verifying_key")) {
      raise(PyExc_ValueError, format("the key of {}: a dict without verifying_key", signer));
    }
    Ed25519PublicKey key = key_of(signer, identity["verifying_key"]);
    if (identity.contains("key_id") &&
        !(pyb::isinstance<pyb::str>(identity["key_id"]) &&
          identity["key_id"].cast<std::string>() == ed25519_key_id(key))) {
      raise(PyExc_ValueError,
            format("the key of {}: its key_id is not the id of its verifying_key", signer));
    }
    return key;
  }
  // Text is parsed as a key file's Base64; on failure only the outermost message of the error is
  // shown, after the signer's name.
  if (pyb::isinstance<pyb::str>(value)) {
    auto key = parse_public_key_text(value.cast<std::string>());
    if (!key) raise(PyExc_ValueError, format("the key of {}: {}", signer, key.error().outermost()));
    return *key;
  }
  // Only bytes and bytearray go on to to_bytes; any other object, such as an int or None, gets a
  // TypeError naming its type.
  if (!PyBytes_Check(value.ptr()) && !PyByteArray_Check(value.ptr())) {
    raise(PyExc_TypeError, format("the key of {} must be bytes, Base64 text, a dict as "
                                  "get_public_identity gives, or a list of these, not {}",
                                  signer, Py_TYPE(value.ptr())->tp_name));
  }
  std::string bytes = to_bytes(value, "public_keys");
  // The length must be exactly 32, e.g. a 33-byte value raises "…this one 33".
  if (bytes.size() != 32) {
    raise(PyExc_ValueError, format("the key of {}: an Ed25519 public key has 32 bytes, this one "
                                   "{}", signer, bytes.size()));
  }
  Ed25519PublicKey key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Each signer gets a vector of keys: a list or tuple gives its keys in order, and any other value
// gives one key. Because out[signer] is created before any key is read, an empty list still leaves
// the signer in the map with no keys.
SignerKeys keys_of(pyb::handle value) {
  SignerKeys out;
  for (auto [name, keys] : to_dict(value, "public_keys")) {
    std::string signer = to_str(name, "public_keys");
    auto& list = out[signer];
    if (PyList_Check(keys.ptr()) || PyTuple_Check(keys.ptr())) {
      for (pyb::handle key : pyb::reinterpret_borrow<pyb::iterable>(keys)) list.push_back(key_of(signer, key));
    } else {
      list.push_back(key_of(signer, keys));
    }
  }
  return out;
}

// Text is encoded to UTF-8, which fails for lone surrogates; that Python error is cleared and
// replaced with a ValueError worded like the core's document errors. Any other value goes through
// to_bytes.
std::string document_text(pyb::handle value) {
  if (pyb::isinstance<pyb::str>(value)) {
    PyObject* utf8 = PyUnicode_AsUTF8String(value.ptr());
    if (utf8 == nullptr) {
      PyErr_Clear();
      raise(PyExc_ValueError, "not a timesheet document (not UTF-8 text)");
    }
    return pyb::reinterpret_steal<pyb::bytes>(utf8).cast<std::string>();
  }
  return to_bytes(value, "text");
}

pyb::object verify_py(const Args& a) {
  std::string text = document_text(a[0]);
  SignerKeys keys = keys_of(a[1]);
  // Arguments arrive by position: text, public_keys, allow_unsigned, max_size; the last two are
  // optional.
  bool allow_unsigned = a.given(2) && to_bool(a[2], "allow_unsigned");
  std::size_t max_size = kMaxTimesheetDocumentBytes;
  // A negative max_size is refused; 0 is accepted and passed on unchanged.
  if (a.given(3)) {
    int64_t given = to_int(a[3], "max_size");
    if (given < 0) raise(PyExc_ValueError, "max_size must not be negative");
    max_size = static_cast<std::size_t>(given);
  }
  // The GIL is released only for documents over 4096 bytes. The lambda touches only the C++ copies
  // text and keys, never a Python object.
  auto result = without_gil_if(text.size() > 4096, [&] {
    return verify_timesheet_document(text, keys, max_size);
  });
  // A failed verification raises ValueError through unwrap; a successful one is stored with the
  // flag given here.
  return pyb::cast(PyVerification{unwrap(std::move(result), PyExc_ValueError), allow_unsigned});
}

// The signer goes through Python's repr, so quotes and escapes follow Python; key_id and outcome
// are placed between single quotes as they are.
std::string check_text(const SignatureCheck& c) {
  return format("SignatureCheck(signer={}, key_id='{}', outcome='{}')",
                pyb::repr(pyb::str(c.signer)).cast<std::string>(), c.key_id,
                to_string(c.outcome));
}

void register_signature_check(ModuleBuilder& top) {
  auto cls = make_class<SignatureCheck>(
      "SignatureCheck", "The outcome of one signature of a received timesheet.", false);
  cls.def_property_readonly("signer", [](const SignatureCheck& c) { return c.signer; });
  cls.def_property_readonly("key_id", [](const SignatureCheck& c) { return c.key_id; },
                            "The id the signature is stored under: \"ed25519:\" and the hex "
                            "SHA-256 of the key that made it.");
  cls.def_property_readonly(
      "outcome", [](const SignatureCheck& c) { return std::string(to_string(c.outcome)); },
      "\"good\"; \"bad\" (the given key with that id did not make it); \"unknown key\" (no key "
      "given for the signer); \"other key\" (none of the signer's given keys has that id); "
      "\"malformed\" (not 128 lower-case hex digits).");
  cls.def_property_readonly(
      "key",
      [](const SignatureCheck& c) -> pyb::object {
        // The key is optional in the check, and a missing one becomes None.
        return c.key ? pyb::object(key_bytes(*c.key)) : pyb::none();
      },
      "Which of the signer's given keys the signature is stored under (32 bytes), or None.");
  cls.def_property_readonly("ok", [](const SignatureCheck& c) { return c.good(); });
  cls.def("__repr__", &check_text);
  top.add("SignatureCheck", cls);
}

void register_verification_class(ModuleBuilder& top) {
  auto cls = make_class<PyVerification>(
      "TimesheetVerification",
      "What verify_timesheet found: true only when the document is signed, every signature is "
      "good from a given key, and every member is covered by the signatures (or "
      "allow_unsigned was passed).",
      false);
  // Truth is decided by the core's holds, given the stored allow_unsigned.
  cls.def("__bool__",
          [](const PyVerification& v) { return v.value.holds(v.allow_unsigned); });
  // A new list is built on each access, in the order the core stored the checks.
  cls.def_property_readonly("checks", [](const PyVerification& v) {
    pyb::list out;
    for (const auto& check : v.value.checks) out.append(pyb::cast(check));
    return out;
  }, "One SignatureCheck per stored signature, by signer name, then key id.");
  cls.def_property_readonly("unsigned_members", [](const PyVerification& v) {
    pyb::list out;
    for (const auto& member : v.value.unsigned_members) {
      // A member without a session number belongs to the top of the document and is shown with
      // None.
      out.append(pyb::make_tuple(member.session ? pyb::object(pyb::int_(*member.session))
                                                : pyb::none(),
                                 pyb::str(member.name)));
    }
    return out;
  }, "The members no signature covers, as (session number or None for the top, name).");
  cls.def("__repr__", [](const PyVerification& v) {
    // Uses the same holds call as __bool__, so the word "holds" or "fails" always matches
    // truthiness.
    return format("TimesheetVerification({}, {} signature(s), {} unsigned member(s))",
                  v.value.holds(v.allow_unsigned) ? "holds" : "fails", v.value.checks.size(),
                  v.value.unsigned_members.size());
  });
  top.add("TimesheetVerification", cls);
}

// kind only changes the wording of the error message; the parsing is the same as for a key in
// verify_timesheet.
pyb::object read_key_py(const Args& a) {
  std::string text = to_str(a[0], "text");
  std::string kind = a.given(1) ? to_str(a[1], "kind") : std::string("an Ed25519 public key");
  return key_bytes(unwrap(parse_public_key_text(text, kind), PyExc_ValueError));
}

}  // namespace

void register_verification(ModuleBuilder& top) {
  // Outside __all__: the command reads key files from elsewhere as
  // verify_timesheet reads the keys it is given.
  top.module().attr("read_key") = make_function(
      top.module(),
      "read_key(text, kind='an Ed25519 public key')\n--\n\nThe 32 bytes of a key file's "
      "Base64 text (white space around it allowed). Raises ValueError \"not Base64 text\" or "
      "\"{kind} has 32 bytes, this one {n}\".",
      [](pyb::handle, const Args& a) { return read_key_py(a); });
  register_signature_check(top);
  register_verification_class(top);
  // The lambda ignores the bound module handle and hands the matched arguments to verify_py, which
  // reads them by position in the order of the signature line.
  top.add("verify_timesheet",
          make_function(
              top.module(),
              "verify_timesheet(text, public_keys, *, allow_unsigned=False, max_size=16777216)"
              "\n--\n\n"
              "Check the signatures of a received timesheet document (its text or bytes).\n\n"
              "public_keys maps a signer's name to its public key - the 32 bytes, the Base64 "
              "text of a .pub file, or the dict get_public_identity gives - or to a list of "
              "them when the signer signs from several machines. Returns a "
              "TimesheetVerification, true only when every signature is good from a given key "
              "and no member is left uncovered (unless allow_unsigned). Raises ValueError "
              "\"not a timesheet document (...)\" when the text does not read as one (not "
              "UTF-8, not one strict JSON object, a member given twice, larger than max_size "
              "bytes), and for a key that does not read.",
              [](pyb::handle, const Args& a) { return verify_py(a); }));
}

}  // namespace quor::py
