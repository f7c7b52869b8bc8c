// IdentityManager: the ledger's Ed25519 signing identities from Python.
#include "python/managers/identity_manager.hpp"
#include "python/registry.hpp"
#include "python/storages.hpp"

namespace quor::py {
namespace {

// The text before "--" is the constructor signature. The same string serves as the class docstring
// for make_class and as the signature against which match_init_args checks constructor arguments.
constexpr const char* kClassDoc =
    "IdentityManager(storage)\n--\n\nPython wrapper for IdentityManager";

// Every Python object made from the same PyIdentityManager shares the one IdentityManager through
// its shared_ptr.
const IdentityManager& manager_of(pyb::handle self) {
  return *self.cast<const PyIdentityManager&>().manager;
}

template <class T>
T run(Result<T>&& result) {
  // Every failed Result of this class surfaces in Python as RuntimeError carrying the error's
  // text.
  return unwrap(std::move(result), PyExc_RuntimeError);
}

pyb::bytes key_bytes(std::span<const unsigned char> key) {
  // Copies the raw key bytes into a new Python bytes object, reinterpreting unsigned char as char
  // without changing any byte.
  return pyb::bytes(reinterpret_cast<const char*>(key.data()), key.size());
}

// A new key pair as create_identity and add_key return it.
pyb::dict key_pair(const Ed25519Seed& seed) {
  pyb::dict out;
  out["signing_key"] = key_bytes(seed);
  out["verifying_key"] = key_bytes(ed25519_public_key(seed));
  return out;
}

void def_constructor(pyb::class_<PyIdentityManager>& cls) {
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            // Arguments arrive unparsed and are matched against the signature in kClassDoc. a[0]
            // is the storage, converted by storage_from_py.
            Args a = match_init_args(kClassDoc, args, kwargs);
            std::shared_ptr<Storage> storage = storage_from_py(a[0]);
            return PyIdentityManager{std::make_shared<IdentityManager>(std::move(storage))};
          }),
          "__init__(self, storage)\n--\n\n");
}

void def_methods(pyb::class_<PyIdentityManager>& cls) {
  def_method(
      cls, "create_identity($self, name, overwrite=False)\n--\n\nCreate a new Ed25519 identity keypair",
      [](pyb::handle self, const Args& a) -> pyb::object {
        std::string name = to_str(a[0], "name");
        // Without a second argument, overwrite stays false and to_bool is never called.
        bool overwrite = a.given(1) && to_bool(a[1], "overwrite");
        return key_pair(run(manager_of(self).create_identity(name, overwrite)));
      },
      kBlocking);
  def_method(cls, "get_identity($self, name)\n--\n\nThe SECRET signing key (the 32-byte Ed25519 "
                  "seed) of the identity, or None when there is none. Keep it private; "
                  "get_public_identity gives what may be shown or shared.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               auto seed = run(manager_of(self).get_identity(to_str(a[0], "name")));
               // A missing identity gives None rather than an error. A failure while reading it
               // still raises RuntimeError.
               if (!seed) return pyb::none();
               return key_bytes(*seed);
             },
             kBlocking);
  def_method(cls, "get_public_identity($self, name)\n--\n\nWhat may be shown or shared of "
                  "the identity: a dict of verifying_key (the 32-byte Ed25519 public key) and "
                  "key_id (\"ed25519:\" and the hex SHA-256 of that key, the id its signatures "
                  "are stored under), or None when there is none.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               auto seed = run(manager_of(self).get_identity(to_str(a[0], "name")));
               if (!seed) return pyb::none();
               // Both the public key and its key_id are computed from the stored seed, so no
               // public key file needs to be read.
               Ed25519PublicKey public_key = ed25519_public_key(*seed);
               pyb::dict out;
               out["verifying_key"] = key_bytes(public_key);
               out["key_id"] = ed25519_key_id(public_key);
               return out;
             },
             kBlocking);
  def_method(cls, "list_identities($self)\n--\n\nEvery identity's name and SECRET signing key "
                  "(the 32-byte Ed25519 seed), as a dict. Keep the keys private; "
                  "get_public_identity gives what may be shown or shared.",
             [](pyb::handle self, const Args&) -> pyb::object {
               pyb::dict out;
               // Identities come in the order list_identities returns them. If a name occurred
               // twice, the dict would keep its last seed.
               for (const auto& [name, seed] : run(manager_of(self).list_identities())) {
                 out[pyb::str(name)] = key_bytes(seed);
               }
               return out;
             },
             kBlocking);
  def_method(cls, "identity_exists($self, name)\n--\n\nCheck if an identity exists",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // The result of identity_exists is wrapped in a Python bool.
               return pyb::bool_(run(manager_of(self).identity_exists(to_str(a[0], "name"))));
             });
  def_method(cls, "delete_identity($self, name)\n--\n\nDelete an identity",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // delete_identity yields a Status rather than a value, so it is unwrapped directly
               // and the method returns None.
               unwrap(manager_of(self).delete_identity(to_str(a[0], "name")),
                      PyExc_RuntimeError);
               return pyb::none();
             },
             kBlocking);
}

// One identity on several machines: its public keys, a further key, and
// a secret key carried between machines sealed with a passphrase.
void def_key_methods(pyb::class_<PyIdentityManager>& cls) {
  def_method(cls, "public_keys($self, name)\n--\n\nEvery key the identity signs with, as "
                  "the ledger publishes them: a list of dicts of label (\"\" for "
                  "keys/id_NAME.pub, LABEL for keys/id_NAME+LABEL.pub), verifying_key and "
                  "key_id, by label. Empty when none is published.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               pyb::list out;
               // Entries keep the order public_keys returns. Each one repeats the conversion of
               // get_public_identity, plus the file's label.
               for (const auto& file : run(manager_of(self).public_keys(to_str(a[0], "name")))) {
                 pyb::dict entry;
                 entry["label"] = file.label;
                 entry["verifying_key"] = key_bytes(file.key);
                 entry["key_id"] = ed25519_key_id(file.key);
                 out.append(entry);
               }
               return out;
             },
             kBlocking);
  def_method(cls, "add_key($self, name, label)\n--\n\nA key of this machine for an identity "
                  "another machine signs as: its SECRET key becomes keys/id_NAME, its public "
                  "key keys/id_NAME+LABEL.pub beside the others. Returns signing_key and "
                  "verifying_key as create_identity does. Raises RuntimeError (conflict) when "
                  "this machine holds a key of NAME or the label is taken.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // add_key returns the new seed, which key_pair turns into the same dict
               // create_identity gives.
               return key_pair(
                   run(manager_of(self).add_key(to_str(a[0], "name"), to_str(a[1], "label"))));
             },
             kBlocking);
  def_method(cls, "export_identity($self, name, passphrase)\n--\n\nThe identity's SECRET key "
                  "and name sealed with the passphrase (Argon2id, XSalsa20-Poly1305) as one "
                  "line of text, for import_identity on another machine.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               std::string name = to_str(a[0], "name");
               std::string passphrase = to_str(a[1], "passphrase");
               // Name and passphrase are converted before the call. The sealed line comes back as
               // a Python str.
               return pyb::str(run(manager_of(self).export_identity(name, passphrase)));
             },
             kBlocking);
  def_method(cls, "import_identity($self, text, passphrase, overwrite=False)\n--\n\nKeeps "
                  "the secret key of an exported line as this machine's key of its identity; "
                  "returns the name. Raises RuntimeError: \"wrong passphrase, or the text was "
                  "changed\" (refused), \"not a sealed secret: ...\" (invalid_input), or "
                  "(conflict) when this machine holds another key of the name or the ledger "
                  "publishes keys of the name that do not include it.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               std::string text = to_str(a[0], "text");
               std::string passphrase = to_str(a[1], "passphrase");
               // overwrite defaults to false when the third argument is absent.
               bool overwrite = a.given(2) && to_bool(a[2], "overwrite");
               // The name recovered from the sealed text is returned as str.
               return pyb::str(
                   run(manager_of(self).import_identity(text, passphrase, overwrite)));
             },
             kBlocking);
}

}  // namespace

// Wraps an existing shared manager. The new Python object shares it rather than building its own.
pyb::object wrap_identity_manager(std::shared_ptr<IdentityManager> manager) {
  return pyb::cast(PyIdentityManager{std::move(manager)});
}

void register_identity_manager(ModuleBuilder& managers) {
  // The constructor, the basic methods and the multi-machine key methods are all added before the
  // class is registered under "IdentityManager".
  auto cls = make_class<PyIdentityManager>("IdentityManager", kClassDoc, true);
  def_constructor(cls);
  def_methods(cls);
  def_key_methods(cls);
  managers.add("IdentityManager", cls);
}

}  // namespace quor::py
