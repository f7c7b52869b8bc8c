// A plugin instance over a Python object: the core's view of one audience.
// Each call takes the GIL (already held by the calling thread in practice)
// and renders a raised exception as "qualified.Type: text"; an internal
// failure passes through unchanged.
#include "python/managers/plugin_manager.hpp"
#include "python/models/py_log.hpp"
#include "python/models/py_timesheet.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// Never destroyed: the interpreter may be gone at exit.
pyb::object& submission_runner() {
  static auto* runner = new pyb::object();
  return *runner;
}

class PyPluginInstance final : public PluginInstance {
 public:
  explicit PyPluginInstance(pyb::object object) : object_(std::move(object)) {}
  ~PyPluginInstance() override {
    pyb::gil_scoped_acquire gil;
    object_ = pyb::object();
  }

  const pyb::object& object() const { return object_; }

  std::optional<std::string> id() const override {
    pyb::gil_scoped_acquire gil;
    PyObject* value = PyObject_GetAttrString(object_.ptr(), "id");
    if (value == nullptr) {
      pyb::error_already_set error;
      python_error_text(error);  // rethrows an internal failure only
      return std::nullopt;
    }
    pyb::object id = pyb::reinterpret_steal<pyb::object>(value);
    if (!PyUnicode_Check(id.ptr())) return std::nullopt;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(id.ptr(), &size);
    if (text == nullptr) {  // lone surrogates: equal to no UTF-8 id
      PyErr_Clear();
      return std::nullopt;
    }
    return std::string(text, static_cast<size_t>(size));
  }

  Result<Timesheet> compile_time_sheet(const Log& log) override {
    pyb::gil_scoped_acquire gil;
    try {
      pyb::object result = object_.attr("compile_time_sheet")(pyb::cast(PyLog{log}));
      const Timesheet* sheet = timesheet_from_py(result);
      if (sheet == nullptr) {
        return fail(ErrorCode::invalid_input,
                    format("TypeError: '{}' object cannot be converted to 'Timesheet'",
                           Py_TYPE(result.ptr())->tp_name));
      }
      return *sheet;
    } catch (pyb::error_already_set& e) {
      return fail(python_error(e));
    }
  }

  Status submit_timesheet(const Timesheet& timesheet) override {
    pyb::gil_scoped_acquire gil;
    try {
      pyb::object method = object_.attr("submit_timesheet");
      pyb::object sheet = timesheet_to_py(timesheet);
      const pyb::object& runner = submission_runner();
      if (runner && !runner.is_none()) {
        runner(method, sheet);
      } else {
        method(sheet);
      }
      return {};
    } catch (pyb::error_already_set& e) {
      return fail(python_error(e));
    }
  }

 private:
  pyb::object object_;
};

}  // namespace

void set_submission_runner(pyb::object runner) { submission_runner() = std::move(runner); }

std::shared_ptr<PluginInstance> plugin_instance_from_py(pyb::handle obj) {
  return std::make_shared<PyPluginInstance>(pyb::reinterpret_borrow<pyb::object>(obj));
}

pyb::object plugin_instance_to_py(const PluginInstance& instance) {
  const auto* python = dynamic_cast<const PyPluginInstance*>(&instance);
  if (python == nullptr) raise_internal("plugin instance without a Python object");
  return python->object();
}

}  // namespace quor::py
