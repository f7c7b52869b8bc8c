#include "front.hpp"

namespace quor::native {

// The core does not yet compose these commands' answers: every line is
// handed over, which is always exactly the Python command's behaviour.
Answer answer(const CommandLine&) { return Answer{}; }

}  // namespace quor::native
