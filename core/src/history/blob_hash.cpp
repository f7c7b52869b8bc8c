#include "history/blob_hash.hpp"

#include <string>

#include "history/sha1dc_names.hpp"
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
