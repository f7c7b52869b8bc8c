// quor_core._front's answers about the command's ledger (front/ledger_home.hpp
// and the core's layout): where it is, which folders it holds and whether it
// keeps a history, so that the Python command finds the ledger the native
// front and the module find, and records its history where they look for it.
// Paths cross as the os module's str (undecodable bytes as surrogates), so a
// ledger under any home directory round-trips.
#include "python/registry.hpp"
#include "quor/front/ledger_home.hpp"
#include "quor/storage/storage.hpp"

namespace quor::py {
namespace {

pyb::object fs_path_to_py(const std::filesystem::path& path) {
  const std::string& text = path.native();
  PyObject* str =
      PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (str == nullptr) throw pyb::error_already_set();
  return pyb::reinterpret_steal<pyb::object>(str);
}

pyb::object ledger_dir_py(const Args& a) {
  std::optional<std::string> option = to_opt_str(a[0], "option");
  return fs_path_to_py(unwrap(front::ledger_dir(option), PyExc_RuntimeError));
}

// os.fsencode's bytes of a str path, so that any path the os module gives
// names the same file.
std::filesystem::path fs_path_arg(pyb::handle value, const char* name) {
  if (!PyUnicode_Check(value.ptr())) raise_arg_type(name, "str", value);
  PyObject* bytes = PyUnicode_EncodeFSDefault(value.ptr());
  if (bytes == nullptr) throw pyb::error_already_set();
  auto held = pyb::reinterpret_steal<pyb::bytes>(bytes);
  return std::filesystem::path(held.cast<std::string>());
}

pyb::object ledger_folders_py() {
  pyb::tuple names(kLedgerFolders.size());
  for (size_t i = 0; i < kLedgerFolders.size(); ++i) {
    names[i] = pyb::str(kLedgerFolders[i].data(), kLedgerFolders[i].size());
  }
  return names;
}

}  // namespace

void register_front_ledger(pyb::module_& m) {
  m.attr("ledger_dir") = make_function(
      m,
      "ledger_dir(option=None)\n--\n\nThe ledger directory of a command line whose "
      "-L/--ledger value is `option`: it when given and not empty, else QUOR_DIR, else "
      "~/.quor, as the module finds it. RuntimeError when no home directory is found.",
      [](pyb::handle, const Args& a) { return ledger_dir_py(a); }, kPlain);
  m.attr("has_history") = make_function(
      m,
      "has_history(ledger)\n--\n\nWhether the ledger at `ledger` keeps a history (it holds "
      ".git), as the native front tells it. RuntimeError when the file system cannot tell.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::bool_(unwrap(front::has_history(fs_path_arg(a[0], "ledger")),
                                 PyExc_RuntimeError));
      },
      kPlain);
  m.attr("LEDGER_FOLDERS") = ledger_folders_py();
}

}  // namespace quor::py
