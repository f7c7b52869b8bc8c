// SipHash-1-3 (one compression and three finalization rounds): a keyed hash
// of bytes, stable across runs and machines.
#pragma once

#include <cstdint>
#include <string_view>

namespace quor {

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view data);

}  // namespace quor
