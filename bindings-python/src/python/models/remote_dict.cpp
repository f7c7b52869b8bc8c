/*
 * Converts a core Remote into plain Python dicts. remote_to_py fills the top-level keys itself,
 * hands the connection table to toml_to_py and the four vocabulary lists to vocabulary_to_py, and
 * turns each vocabulary mapping into its own dict through mapping_to_py.
 */
#include "python/models/remote_dict.hpp"

#include "python/frame.hpp"
#include "python/toml_convert.hpp"

namespace quor::py {
namespace {

namespace pyb = pybind11;

pyb::dict mapping_to_py(const VocabularyMapping& mapping) {
  pyb::dict out;
  out["source_type"] = pyb::str(std::string(vocabulary_type_name(mapping.source_type)));
  out["target_type"] = pyb::str(std::string(vocabulary_type_name(mapping.target_type)));
  out["pattern"] = pyb::str(mapping.pattern);
  // The templates go through set_optional, so a mapping dict has only the template keys that the
  // header describes as present.
  set_optional(out, "role", mapping.role);
  set_optional(out, "impact", mapping.impact);
  set_optional(out, "mode", mapping.mode);
  set_optional(out, "subject", mapping.subject);
  set_optional(out, "title", mapping.title);
  // trackers is written only when the mapping has a list, so readers must look it up with get
  // rather than index it.
  if (mapping.trackers) out["trackers"] = str_list_to_py(*mapping.trackers);
  return out;
}

}  // namespace

pyb::dict vocabulary_to_py(const RemoteVocabulary& vocabulary) {
  pyb::dict out;
  out["roles"] = str_list_to_py(vocabulary.roles);
  out["impacts"] = str_list_to_py(vocabulary.impacts);
  out["modes"] = str_list_to_py(vocabulary.modes);
  out["subjects"] = str_list_to_py(vocabulary.subjects);
  return out;
}

pyb::dict remote_to_py(const Remote& remote) {
  pyb::dict out;
  out["id"] = pyb::str(remote.id);
  out["plugin"] = pyb::str(remote.plugin);
  out["connection"] = toml_to_py(detail::toml_of(remote.connection));
  out["vocabulary"] = vocabulary_to_py(remote.vocabulary);
  pyb::list mappings;
  // The list keeps the order of remote.vocabulary_mapping, so mapping order survives the
  // conversion.
  for (const auto& mapping : remote.vocabulary_mapping) mappings.append(mapping_to_py(mapping));
  out["vocabulary_mapping"] = mappings;
  return out;
}

}  // namespace quor::py
