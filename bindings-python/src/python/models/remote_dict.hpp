// The Python dictionary form of a remote definition, as plugin code and the
// front end see it: keys "id", "plugin", "connection", "vocabulary" (all
// four lists, always) and "vocabulary_mapping" (each mapping with
// "source_type", "target_type", "pattern", then only the templates it has).
#pragma once

#include <pybind11/pybind11.h>

#include "quor/models/remote.hpp"

namespace quor::py {

pybind11::dict remote_to_py(const Remote& remote);

// {"roles": [...], "impacts": [...], "modes": [...], "subjects": [...]}.
pybind11::dict vocabulary_to_py(const RemoteVocabulary& vocabulary);

}  // namespace quor::py
