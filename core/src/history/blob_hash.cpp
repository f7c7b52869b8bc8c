#include "history/blob_hash.hpp"

#include <string>

// sha1dc's calls under the names sha1dc.cpp gives them.
#define SHA1DCInit quor_sha1dc_init
#define SHA1DCSetSafeHash quor_sha1dc_set_safe_hash
#define SHA1DCSetUseUBC quor_sha1dc_set_use_ubc
#define SHA1DCSetUseDetectColl quor_sha1dc_set_use_detect_coll
#define SHA1DCSetDetectReducedRoundCollision quor_sha1dc_set_detect_reduced_round_collision
#define SHA1DCSetCallback quor_sha1dc_set_callback
#define SHA1DCUpdate quor_sha1dc_update
#define SHA1DCFinal quor_sha1dc_final
#define sha1_compression_states quor_sha1dc_compression_states
#include "sha1.h"  // sha1dc's, through the sha1dc folder (cmake/libgit2.cmake)

namespace quor::history {

std::optional<std::array<unsigned char, 20>> checked_blob_id(std::string_view data) {
  SHA1_CTX context;
  SHA1DCInit(&context);  // collision detection on, with its quick check, as git uses it
  std::string header = "blob " + std::to_string(data.size());
  SHA1DCUpdate(&context, header.c_str(), header.size() + 1);  // with its NUL
  SHA1DCUpdate(&context, data.data(), data.size());
  std::array<unsigned char, 20> id{};
  if (SHA1DCFinal(id.data(), &context) != 0) return std::nullopt;
  return id;
}

}  // namespace quor::history
