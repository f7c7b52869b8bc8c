#include "support/remote_fixtures.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quor/utils/error.hpp"

namespace quor::testing {

std::string acme_remote_text() {
  // ctest names the data directory; a test binary run by hand finds it from
  // the source tree it was built from.
  const char* dir = std::getenv("QUOR_TEST_DATA");
  std::string path = std::string(dir != nullptr ? dir : QUOR_TEST_DATA_DIR) + "/remotes/acme.toml";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InternalFailure("test data missing: " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quor::testing
