// A remote's vocabulary mapping read from its table in the remote file.
// Private to the core (its sources, tests and fuzz targets), so that toml++
// stays out of the public headers.
#pragma once

#include <toml++/toml.h>

#include "quor/models/remote.hpp"

namespace quor {

// Mappings are not validated here (see VocabularyMapping::validate).
Result<VocabularyMapping> vocabulary_mapping_from_table(const toml::table& table);

}  // namespace quor
