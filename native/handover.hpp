// Handing a command line to the Python command of the same installation:
// the interpreter beside this executable (a virtual environment's bin/, which
// also holds pipx's and pip's `quor`), else the same Python version on PATH
// for a `pip install --user`, runs what `-P -m quor_cli` runs with the
// arguments unchanged. Nothing has been printed or written before.
#pragma once

#include <string>
#include <vector>

namespace quor::native {

// The interpreter to hand over to, beside the executable `self` (symbolic
// links resolved): python3, else python; else the build tree's own
// interpreter for an in-tree build; empty when there is none.
std::string find_interpreter(const std::string& self);

// The first `name` in PATH's absolute directories that can be run; empty
// when there is none.
std::string on_path(const std::string& name);

// The real path of the running executable (/proc/self/exe).
std::string self_path();

// Replaces this process with the Python command run on `args`; returns only
// when that fails, after writing a one-line error: the exit status then.
int hand_over(const std::vector<std::string>& args);

}  // namespace quor::native
