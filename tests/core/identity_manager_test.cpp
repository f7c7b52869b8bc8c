/*
 * Checks IdentityManager over in-memory storage, over storage made to fail on chosen steps, and
 * over real files. An identity's secret key is id_<name> in the keys folder, the base64 of a
 * 32-byte seed, and its public key is id_<name>.pub. A further key is published as
 * id_<name>+<label>.pub. The tests cover creating, replacing and completing a pair, listing and
 * lookups, deleting, and adding a key beside one a sync brought. They also cover export sealed by
 * a passphrase, import of a published key only, refused names, messages for failed storage steps,
 * file modes and links.
 */
#include "quor/managers/identity_manager.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quor/storage/file_system_storage.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsContaining;
using testing::FailsWith;
using testing::FaultStorage;
using testing::MemoryStorage;
using testing::ScratchDir;
using testing::Succeeds;

class IdentityManagerTest : public ::testing::Test {
 protected:
  // The manager shares this storage, so tests read and change its files behind the manager's back.
  std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
  IdentityManager manager_{storage_};

  // A key file's text by its name in the keys folder; a file that is absent reads as empty.
  std::string file(const std::string& name) { return storage_->files()["/ledger/keys/" + name]; }
  void put(const std::string& name, const std::string& text) {
    // ASSERT in a void helper only ends the helper; the test goes on.
    ASSERT_TRUE(storage_->write_string("/ledger/keys/" + name, text));
  }
};

TEST_F(IdentityManagerTest, CreateWritesKeyAndPublicFiles) {
  auto seed = manager_.create_identity("alice", false);
  ASSERT_THAT(seed, Succeeds());
  EXPECT_EQ(file("id_alice"), base64_encode(*seed));
  EXPECT_EQ(file("id_alice.pub"), base64_encode(ed25519_public_key(*seed)));
  // 32 bytes make 44 base64 characters: ten full groups of three bytes, then two bytes padded with
  // one '='.
  EXPECT_EQ(file("id_alice").size(), 44u);
  EXPECT_EQ(file("id_alice.pub").size(), 44u);
  EXPECT_EQ(manager_.identity_exists("alice").value(), true);
  EXPECT_EQ(manager_.get_identity("alice").value(), std::optional<Ed25519Seed>(*seed));
}

TEST_F(IdentityManagerTest, CreateRefusesExistingUnlessOverwrite) {
  auto first = manager_.create_identity("alice", false);
  ASSERT_THAT(first, Succeeds());
  // A refused create must leave every file as it was, checked on the whole map.
  auto before = storage_->files();
  EXPECT_THAT(manager_.create_identity("alice", false),
              FailsWith("Identity 'alice' already exists"));
  EXPECT_EQ(storage_->files(), before);

  auto second = manager_.create_identity("alice", true);
  ASSERT_THAT(second, Succeeds());
  // Overwriting makes a new seed and rewrites both files.
  EXPECT_NE(*second, *first);
  EXPECT_EQ(file("id_alice"), base64_encode(*second));
  EXPECT_EQ(file("id_alice.pub"), base64_encode(ed25519_public_key(*second)));
}

// The key file is the identity: a creation interrupted before its public
// file was written (or replaced) is completed by creating it again.
TEST_F(IdentityManagerTest, CreateCompletesAKeyWhosePublicFileIsMissingOrStale) {
  auto first = manager_.create_identity("alice", false);
  ASSERT_THAT(first, Succeeds());
  std::string expected_pub = base64_encode(ed25519_public_key(*first));
  // Bob only supplies the public file of another key for the stale case.
  auto other = manager_.create_identity("bob", false);
  ASSERT_THAT(other, Succeeds());
  for (bool missing : {true, false}) {
    SCOPED_TRACE(missing);
    if (missing) {
      ASSERT_TRUE(storage_->delete_file("/ledger/keys/id_alice.pub"));
    } else {
      put("id_alice.pub", file("id_bob.pub"));  // an overwrite cut short
    }
    // Without overwrite, create returns the seed already held and rewrites the public file from
    // it, whether the file was missing or held another key.
    auto completed = manager_.create_identity("alice", false);
    ASSERT_THAT(completed, Succeeds());
    EXPECT_EQ(*completed, *first);
    EXPECT_EQ(file("id_alice.pub"), expected_pub);
  }
  // Once the public file matches the key, the pair is whole and create refuses again.
  EXPECT_THAT(manager_.create_identity("alice", false), FailsWith("Identity 'alice' already exists"));
  // A key file that is not a key is never taken for an unfinished identity.
  put("id_carol", "not a key");
  EXPECT_THAT(manager_.create_identity("carol", false), FailsWith("Identity 'carol' already exists"));
  EXPECT_EQ(file("id_carol"), "not a key");
}

TEST_F(IdentityManagerTest, ListsTrimmedKeysAndSkipsPublicFiles) {
  Ed25519Seed key{};
  key[0] = 7;
  // A trailing newline after the key is trimmed on reading.
  put("id_alice", base64_encode(key) + "\n");
  put("id_alice.pub", "not even base64");
  put("id_bob.pub", base64_encode(key));
  auto listed = manager_.list_identities();
  ASSERT_THAT(listed, Succeeds());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at("alice"), key);
  // A public file alone is no identity: the lookup gives an empty optional and delete fails.
  EXPECT_EQ(manager_.get_identity("bob").value(), std::optional<Ed25519Seed>());
  EXPECT_THAT(manager_.delete_identity("bob"), FailsWith("Identity 'bob' does not exist"));
}

TEST_F(IdentityManagerTest, MalformedKeyFileFailsEveryLookup) {
  ASSERT_THAT(manager_.create_identity("alice", false), Succeeds());
  std::string sixteen(16, 'k');
  // Sixteen bytes are valid base64, so the failure is the decoded length: 16 where 32 are needed.
  put("id_short", base64_encode(as_bytes(sixteen)));
  const char* message = "Invalid key length for identity 'short': expected 32 bytes, got 16";
  EXPECT_THAT(manager_.list_identities(), FailsWith(message));
  // Alice's lookup fails with short's message: one bad key file fails every lookup.
  EXPECT_THAT(manager_.get_identity("alice"), FailsWith(message));
  // Existence looks at the file alone and does not decode the key.
  EXPECT_EQ(manager_.identity_exists("short").value(), true);

  put("id_short", "@@@@");
  EXPECT_THAT(manager_.list_identities(),
              FailsWith("Failed to decode base64 key for identity 'short'"));
}

// With no keys folder at all, the list is empty rather than an error.
TEST_F(IdentityManagerTest, EmptyOrMissingDirectoryListsNothing) {
  auto listed = manager_.list_identities();
  ASSERT_THAT(listed, Succeeds());
  EXPECT_TRUE(listed->empty());
}

TEST_F(IdentityManagerTest, DeleteRemovesBothFilesAndToleratesMissingPublicFile) {
  ASSERT_THAT(manager_.create_identity("alice", false), Succeeds());
  ASSERT_THAT(manager_.create_identity("bob", false), Succeeds());
  // Bob's public file is gone, yet deleting him succeeds; afterwards no file is left.
  ASSERT_TRUE(storage_->delete_file("/ledger/keys/id_bob.pub"));
  EXPECT_THAT(manager_.delete_identity("alice"), Succeeds());
  EXPECT_THAT(manager_.delete_identity("bob"), Succeeds());
  EXPECT_TRUE(storage_->files().empty());
}

// One identity, two machines: the second adds a key of its own beside the
// first one's public key, and neither creating, deleting nor listing on it
// touches the first one's.
TEST_F(IdentityManagerTest, AFurtherKeyIsPublishedBesideTheFirst) {
  Ed25519Seed laptop{};
  laptop[0] = 7;
  // Only the public key is here; this machine holds no key file for fran.
  put("id_fran.pub", base64_encode(ed25519_public_key(laptop)));  // came with a sync
  // The secret key is written as id_fran and published under its label; the synced file is left as
  // it is.
  auto desktop = manager_.add_key("fran", "desktop");
  ASSERT_THAT(desktop, Succeeds());
  EXPECT_EQ(file("id_fran"), base64_encode(*desktop));
  EXPECT_EQ(file("id_fran+desktop.pub"), base64_encode(ed25519_public_key(*desktop)));
  EXPECT_EQ(file("id_fran.pub"), base64_encode(ed25519_public_key(laptop)));

  auto keys = manager_.public_keys("fran");
  ASSERT_THAT(keys, Succeeds());
  ASSERT_EQ(keys->size(), 2u);
  // The unlabelled key comes first, then the labelled ones.
  EXPECT_EQ((*keys)[0].label, "");
  EXPECT_EQ((*keys)[0].key, ed25519_public_key(laptop));
  EXPECT_EQ((*keys)[1].label, "desktop");
  EXPECT_EQ((*keys)[1].key, ed25519_public_key(*desktop));

  // The pair is complete: creating again neither rewrites nor completes it.
  EXPECT_THAT(manager_.create_identity("fran", false), FailsWith("Identity 'fran' already exists"));
  EXPECT_THAT(manager_.add_key("fran", "other"), FailsWith("Identity 'fran' already exists"));
  EXPECT_EQ(file("id_fran.pub"), base64_encode(ed25519_public_key(laptop)));
  // Deleting removes this machine's key and its labelled public file; the laptop's public key
  // stays.
  ASSERT_THAT(manager_.delete_identity("fran"), Succeeds());
  EXPECT_EQ(storage_->files(), (std::map<std::string, std::string>{
                                   {"/ledger/keys/id_fran.pub",
                                    base64_encode(ed25519_public_key(laptop))}}));
  // A label with '/' is refused, and so is a name with '+', the sign that joins name and label.
  EXPECT_THAT(manager_.add_key("fran", "bad/label"), FailsContaining("Invalid key label"));
  EXPECT_THAT(manager_.add_key("fran+x", "desk"), FailsWith("Invalid identity name 'fran+x'"));
  put("id_fran+broken.pub", "not a key");
  // A public file of the name that does not read fails the whole list, and the message names that
  // file.
  EXPECT_THAT(manager_.public_keys("fran"), FailsContaining("id_fran+broken.pub"));
}

// A secret key carried sealed: it opens with its passphrase only, and is
// kept only where it is one of the keys the ledger publishes for its name.
TEST_F(IdentityManagerTest, AnExportedKeyImportsOnlyWhereItBelongs) {
  auto seed = manager_.create_identity("fran", false);
  ASSERT_THAT(seed, Succeeds());
  auto sealed = manager_.export_identity("fran", "pass phrase");
  ASSERT_THAT(sealed, Succeeds());
  EXPECT_THAT(manager_.export_identity("nobody", "pass phrase"),
              FailsWith("Identity 'nobody' does not exist"));

  auto other = std::make_shared<MemoryStorage>();
  IdentityManager desktop(other);
  // The desktop holds only the public file, as a sync would bring it.
  ASSERT_TRUE(other->write_string("/ledger/keys/id_fran.pub", file("id_fran.pub")));
  EXPECT_THAT(desktop.import_identity(*sealed, "wrong", false),
              FailsWith("wrong passphrase, or the text was changed"));
  EXPECT_EQ(desktop.import_identity(*sealed, "pass phrase", false).value(), "fran");
  EXPECT_EQ(desktop.get_identity("fran").value(), std::optional<Ed25519Seed>(*seed));

  // Where the name publishes other keys, or this machine holds another key.
  auto stranger = manager_.create_identity("fran", true);
  ASSERT_THAT(stranger, Succeeds());
  auto foreign = manager_.export_identity("fran", "pass phrase");
  // Without overwrite, a key this machine already holds refuses the import.
  EXPECT_THAT(desktop.import_identity(*foreign, "pass phrase", false),
              FailsWith("This machine holds another key of identity 'fran'"));
  // With overwrite, the key must still be one the ledger publishes. The desktop publishes only the
  // first key, so it keeps its seed.
  EXPECT_THAT(desktop.import_identity(*foreign, "pass phrase", true),
              FailsWith("The imported key of 'fran' is none of the keys this ledger publishes "
                        "for it"));
  EXPECT_EQ(desktop.get_identity("fran").value(), std::optional<Ed25519Seed>(*seed));
  // With nothing published, the key's public file is written too.
  auto empty = std::make_shared<MemoryStorage>();
  // Where no key is published for the name, import writes the public file from the seed.
  EXPECT_EQ(IdentityManager(empty).import_identity(*foreign, "pass phrase", false).value(),
            "fran");
  EXPECT_EQ(empty->files()["/ledger/keys/id_fran.pub"],
            base64_encode(ed25519_public_key(*stranger)));
}

TEST_F(IdentityManagerTest, RefusesUnsafeNamesBeforeTouchingFiles) {
  // "bob.pub" would name bob's public file as its key file: it could be
  // created but never listed, and would clobber or delete bob's public key.
  for (const char* name : {"", ".", "..", "../x", "a/b", "bob.pub"}) {
    std::string message = "Invalid identity name '" + std::string(name) + "'";
    EXPECT_THAT(manager_.create_identity(name, true), FailsWith(message));
    EXPECT_THAT(manager_.get_identity(name), FailsWith(message));
    EXPECT_THAT(manager_.identity_exists(name), FailsWith(message));
    EXPECT_THAT(manager_.delete_identity(name), FailsWith(message));
  }
  // The name holds a NUL byte. The expected message is built with its length, 27, so the NUL and
  // the closing quote stay in it.
  EXPECT_THAT(manager_.create_identity(std::string("a\0b", 3), true),
              FailsWith(std::string("Invalid identity name 'a\0b'", 27)));
  // No refused name led to any write to storage.
  EXPECT_EQ(storage_->write_count(), 0u);
}

TEST(IdentityManager, StorageFailuresCarryTheirContext) {
  struct Case {
    const char* operation;
    const char* path_part;
    const char* message;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"mkdir", "keys", "Failed to create identity directory"},
           {"write", "id_alice", "Failed to write private key for identity 'alice'"},
           {"write", "id_alice.pub", "Failed to write public key for identity 'alice'"},
       }) {
    // Each case fails one storage step of a fresh create and expects the message that names that
    // step.
    auto faulty = std::make_shared<FaultStorage>(std::make_shared<MemoryStorage>());
    faulty->fail_on(c.operation, c.path_part);
    EXPECT_THAT(IdentityManager(faulty).create_identity("alice", false), FailsWith(c.message));
  }
  auto memory = std::make_shared<MemoryStorage>();
  auto faulty = std::make_shared<FaultStorage>(memory);
  IdentityManager manager(faulty);
  ASSERT_THAT(manager.create_identity("alice", false), Succeeds());
  faulty->fail_on("read", "id_alice");
  EXPECT_THAT(manager.list_identities(), FailsWith("Failed to read identity file 'alice'"));
  faulty->fail_on("delete", "id_alice.pub");
  EXPECT_THAT(manager.delete_identity("alice"),
              FailsWith("Failed to delete public key for identity 'alice'"));
  faulty->fail_on("delete", "id_alice");
  // Written straight to the in-memory storage, past the failing wrapper, so a key file is there
  // for the failing delete to reach.
  ASSERT_THAT(memory->write_string("/ledger/keys/id_alice", "x"), Succeeds());
  EXPECT_THAT(manager.delete_identity("alice"),
              FailsWith("Failed to delete private key for identity 'alice'"));
  faulty->fail_on("list", "keys");
  EXPECT_THAT(manager.list_identities(), FailsWith("Failed to list identity files"));
}

TEST(IdentityManager, RefusesFileNamesThatAreNotUtf8) {
  auto storage = std::make_shared<MemoryStorage>();
  // The file name holds a byte that is not UTF-8. The message quotes the path with that byte and
  // the quote mark escaped.
  ASSERT_THAT(storage->write_string("/ledger/keys/id_\xff\"", "x"), Succeeds());
  EXPECT_THAT(IdentityManager(storage).list_identities(),
              FailsWith("Invalid filename in identity directory: \"/ledger/keys/id_\\xff\\\"\""));
}

// Returns the permission bits only; a failed stat fails the test.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(IdentityManager, KeepsKeysOwnerOnlyOnDisk) {
  ScratchDir scratch;
  auto storage = FileSystemStorage::at_path(scratch.path());
  ASSERT_THAT(storage->create_dir_all(storage->identity_dir()), Succeeds());
  ::chmod(storage->identity_dir().c_str(), 0755);
  IdentityManager manager(storage);
  ASSERT_THAT(manager.create_identity("alice", false), Succeeds());
  EXPECT_EQ(mode_of(storage->identity_dir()), 0700u);
  EXPECT_EQ(mode_of(manager.get_key_path("alice")), 0600u);

  // A key file loosened by hand is narrowed again when replaced.
  ::chmod(manager.get_key_path("alice").c_str(), 0644);
  auto replaced = manager.create_identity("alice", true);
  ASSERT_THAT(replaced, Succeeds());
  EXPECT_EQ(mode_of(manager.get_key_path("alice")), 0600u);
  EXPECT_EQ(manager.get_identity("alice").value(), std::optional<Ed25519Seed>(*replaced));
}

// A link where the secret key goes could lead to a recorded or shared
// file, even one inside the ledger: nothing is written through it.
TEST(IdentityManager, NeverWritesASecretKeyThroughALink) {
  ScratchDir scratch;
  auto storage = FileSystemStorage::at_path(scratch.path());
  ASSERT_THAT(storage->create_dir_all(storage->identity_dir()), Succeeds());
  ASSERT_THAT(storage->create_dir_all(storage->log_dir()), Succeeds());
  IdentityManager manager(storage);
  // The link points at a logs file that does not exist yet; writing through the link would create
  // that file.
  std::filesystem::create_symlink("../logs/notes-carol.txt", manager.get_key_path("carol"));
  auto created = manager.create_identity("carol", false);
  ASSERT_FALSE(created.has_value());
  // The root cause names the path and the reason. The logs file is never made and no public file
  // is written, so the refusal comes before any write.
  EXPECT_EQ(created.error().root_cause(),
            manager.get_key_path("carol").string() +
                " is a symbolic link; a secret key is only written to a file of its own");
  EXPECT_FALSE(std::filesystem::exists(storage->log_dir() / "notes-carol.txt"));
  EXPECT_FALSE(std::filesystem::exists(manager.get_pub_path("carol")));
}

}  // namespace
}  // namespace quor
