// Toy: a demonstration class holding one word, which shows that calls,
// equality and hashing reach the module. It is the module's alone: nothing of
// the core uses it.
#include <pybind11/operators.h>

#include "python/datetime_convert.hpp"
#include "python/registry.hpp"
#include "quor/utils/siphash.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::py {
namespace {

struct Toy {
  std::string word;

  // SipHash-1-3 with an all-zero key over the word's bytes followed by 0xFF,
  // as a signed value.
  int64_t hash() const {
    std::string data = word;
    data += '\xFF';
    return static_cast<int64_t>(siphash13(0, 0, data));
  }

  friend bool operator==(const Toy&, const Toy&) = default;
};

}  // namespace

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
  def_method(cls,
             "do_a_datetime($self, datetime)\n--\n\nThe datetime's local date and time and "
             "its zone abbreviation, as text.",
             [](pyb::handle, const Args& a) -> pyb::object {
               ZonedInstant at = to_datetime(a[0], "datetime");
               LocalDateTime local = at.local_time();
               Nanos fraction = local - date::floor<std::chrono::seconds>(local);
               return pyb::str(format_local_datetime(local) + fraction_text(fraction) + " " +
                               at.info().abbrev);
             });
  def_method(cls,
             "add_days($self, datetime, days)\n--\n\nThe datetime moved by days of 86400 "
             "elapsed seconds each, in the same zone.",
             [](pyb::handle, const Args& a) -> pyb::object {
               ZonedInstant at = to_datetime(a[0], "datetime");
               int64_t days = to_int(a[1], "days");
               // Checked in seconds first: nanoseconds would overflow silently.
               using std::chrono::seconds;
               constexpr int64_t kMaxDays = 366LL * (kMaxYear - kMinYear + 1);
               const int64_t lo = date::sys_seconds(date::sys_days(date::year{kMinYear} / 1 / 2))
                                      .time_since_epoch().count();
               const int64_t hi = date::sys_seconds(date::sys_days(date::year{kMaxYear} / 12 / 30))
                                      .time_since_epoch().count();
               const int64_t base = date::floor<seconds>(at.instant()).time_since_epoch().count();
               if (days < -kMaxDays || days > kMaxDays || base + days * 86400 < lo ||
                   base + days * 86400 > hi) {
                 raise_internal("add_days: the result is outside the representable range");
               }
               ZonedInstant moved = at + seconds{days * 86400};
               return datetime_to_py(moved);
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
