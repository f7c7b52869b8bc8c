// The `quor` command as installed: answers the frequent command lines (the
// command table's native ones: status, start, stop, continue) without
// starting Python, recording their change in the ledger's history where it
// keeps one, and hands every other one, unchanged, to the Python command.
// Before anything is printed or written it decides which: when in doubt, it
// hands over.
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "front.hpp"
#include "quor/front/command_line.hpp"
#include "quor/front/command_table.hpp"
#include "quor/front/ledger_home.hpp"
#include "handover.hpp"

namespace {

// A recorded change reads and writes buffers of 150-350 kB (the logs folder's
// tree, the index) one after the other. glibc would map each afresh and
// unmap it when freed, a page fault for every 4 kB touched; kept in the heap
// they are reused for the rest of this short process.
void keep_large_buffers_in_heap() {
  constexpr int kMapAbove = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kMapAbove);
  mallopt(M_TRIM_THRESHOLD, 2 * kMapAbove);
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether the environment leaves the line to the Python command: the user
// asked for click, completion is running, or the line changes a ledger
// whose history cannot be told or whose interrupted sync cannot be
// completed. A command the table says only reads changes nothing.
bool left_to_python(const quor::native::CommandLine& line) {
  if (set("QUOR_NO_FAST") || set("_QUOR_COMPLETE")) return true;
  quor::Result<std::filesystem::path> ledger = quor::front::ledger_dir(line.ledger);
  if (!ledger) return true;
  const quor::front::CommandSpec* command = quor::front::find_command(line.command);
  if (command != nullptr && command->effect == quor::front::Effect::kReads) return false;
  quor::Result<bool> history = quor::front::has_history(*ledger);
  if (!history) return true;
  if (!*history) return false;
  return !quor::native::completed_interrupted_sync(ledger->string());
}

}  // namespace

int main(int argc, char** argv) {
  keep_large_buffers_in_heap();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!set("QUOR_NO_NATIVE")) {
    std::optional<quor::front::CommandLine> line = quor::front::read_command_line(args);
    if (line && !left_to_python(*line)) {
      quor::native::Answer answer = quor::native::answer(*line, args);
      if (!answer.handover) return answer.exit_code;
    }
  }
  return quor::native::hand_over(args);
}
