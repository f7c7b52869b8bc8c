// Toy: a demonstration class holding one word.
#include <pybind11/operators.h>

#include "python/registry.hpp"
#include "quor/models/toy.hpp"

namespace quor::py {

void register_toy(ModuleBuilder& models) {
  auto cls = make_class<Toy>("Toy", "Toy(word)\n--\n\nA demonstration value holding one word.",
                             true);
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            Args a = match_init_args("Toy(word)\n--\n\n", args, kwargs);
            return Toy{to_str(a[0], "word")};
          }),
          "__init__(self, word)\n--\n\n");
  cls.def_property_readonly("word", [](const Toy& t) { return t.word; });
  def_method(cls, "hello($self)\n--\n\nReturn the stored word.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return pyb::str(self.cast<const Toy&>().word);
             });
  def_method(cls, "toy($self, word)\n--\n\nA new Toy with the given word.",
             [](pyb::handle, const Args& a) -> pyb::object {
               return pyb::cast(Toy{to_str(a[0], "word")});
             });
  cls.def("__eq__", [](const Toy& self, pyb::object other) -> pyb::object {
    if (!pyb::isinstance<Toy>(other)) return pyb::reinterpret_borrow<pyb::object>(Py_NotImplemented);
    pyb::print("I'm __eq__ing!");
    return pyb::bool_(self == other.cast<const Toy&>());
  });
  cls.def("__ne__", [](const Toy& self, pyb::object other) -> pyb::object {
    if (!pyb::isinstance<Toy>(other)) return pyb::reinterpret_borrow<pyb::object>(Py_NotImplemented);
    pyb::print("I'm __eq__ing!");
    return pyb::bool_(!(self == other.cast<const Toy&>()));
  });
  for (const char* op : {"__lt__", "__le__", "__gt__", "__ge__"}) {
    cls.def(op, [](const Toy&, pyb::object) {
      return pyb::reinterpret_borrow<pyb::object>(Py_NotImplemented);
    });
  }
  cls.def("__hash__", [](const Toy& self) {
    pyb::print("I'm hashing!");
    int64_t h = self.hash();
    return h == -1 ? int64_t{-2} : h;
  });
  models.add("Toy", cls);
}

}  // namespace quor::py
