// IdentityManager: the ledger's Ed25519 signing identities from Python.
#include "python/managers/identity_manager.hpp"
#include "python/registry.hpp"
#include "python/storages.hpp"

namespace quor::py {
namespace {

constexpr const char* kClassDoc =
    "IdentityManager(storage)\n--\n\nPython wrapper for IdentityManager";

const IdentityManager& manager_of(pyb::handle self) {
  return *self.cast<const PyIdentityManager&>().manager;
}

template <class T>
T run(Result<T>&& result) {
  return unwrap(std::move(result), PyExc_RuntimeError);
}

pyb::bytes key_bytes(std::span<const unsigned char> key) {
  return pyb::bytes(reinterpret_cast<const char*>(key.data()), key.size());
}

void def_constructor(pyb::class_<PyIdentityManager>& cls) {
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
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
        bool overwrite = a.given(1) && to_bool(a[1], "overwrite");
        Ed25519Seed seed = run(manager_of(self).create_identity(name, overwrite));
        pyb::dict out;
        out["signing_key"] = key_bytes(seed);
        out["verifying_key"] = key_bytes(ed25519_public_key(seed));
        return out;
      },
      kBlocking);
  def_method(cls, "get_identity($self, name)\n--\n\nThe SECRET signing key (the 32-byte Ed25519 "
                  "seed) of the identity, or None when there is none. Keep it private; "
                  "get_public_identity gives what may be shown or shared.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               auto seed = run(manager_of(self).get_identity(to_str(a[0], "name")));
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
               for (const auto& [name, seed] : run(manager_of(self).list_identities())) {
                 out[pyb::str(name)] = key_bytes(seed);
               }
               return out;
             },
             kBlocking);
  def_method(cls, "identity_exists($self, name)\n--\n\nCheck if an identity exists",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return pyb::bool_(run(manager_of(self).identity_exists(to_str(a[0], "name"))));
             });
  def_method(cls, "delete_identity($self, name)\n--\n\nDelete an identity",
             [](pyb::handle self, const Args& a) -> pyb::object {
               unwrap(manager_of(self).delete_identity(to_str(a[0], "name")),
                      PyExc_RuntimeError);
               return pyb::none();
             },
             kBlocking);
}

}  // namespace

pyb::object wrap_identity_manager(std::shared_ptr<IdentityManager> manager) {
  return pyb::cast(PyIdentityManager{std::move(manager)});
}

void register_identity_manager(ModuleBuilder& managers) {
  auto cls = make_class<PyIdentityManager>("IdentityManager", kClassDoc, true);
  def_constructor(cls);
  def_methods(cls);
  managers.add("IdentityManager", cls);
}

}  // namespace quor::py
