// The CPython 3.13 extension module: `compress(text)` and `decompress(output_json)`.
// Importing registers the two functions and nothing else. Every failure reaches
// Python as one of the documented exceptions; no C++ exception crosses into the
// interpreter.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "api/api.hpp"

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace {

using brevitron::ApiErrorKind;
using brevitron::ApiResult;

// The single str argument, by position or by keyword; nullptr with a Python error set.
const char* take_text_argument(PyObject* args, PyObject* kwargs, const char* function, const char* parameter,
                               Py_ssize_t* size) {
  static constexpr std::size_t kMaxName = 32;
  char format[kMaxName];
  PyOS_snprintf(format, sizeof(format), "O:%s", function);
  char* keywords[] = {const_cast<char*>(parameter), nullptr};
  PyObject* value = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &value)) return nullptr;
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to 'str'", parameter,
                 Py_TYPE(value)->tp_name);
    return nullptr;
  }
  // A str with lone surrogates raises the host's UnicodeEncodeError here, unchanged.
  return PyUnicode_AsUTF8AndSize(value, size);
}

PyObject* to_python(const ApiResult& result) {
  if (result) {
    return PyUnicode_DecodeUTF8(result->data(), static_cast<Py_ssize_t>(result->size()), "replace");
  }
  const std::string& detail = result.error().message;
  switch (result.error().kind) {
    case ApiErrorKind::kCompression:
      PyErr_Format(PyExc_RuntimeError, "Compression error: %s", detail.c_str());
      break;
    case ApiErrorKind::kSerialize:
      PyErr_Format(PyExc_ValueError, "Serialize error: %s", detail.c_str());
      break;
    case ApiErrorKind::kDeserialize:
      PyErr_Format(PyExc_ValueError, "Deserialize error: %s", detail.c_str());
      break;
    case ApiErrorKind::kDecompression:
      PyErr_Format(PyExc_RuntimeError, "Decompression error: %s", detail.c_str());
      break;
  }
  return nullptr;
}

// Runs one entry point; an internal fault, running out of memory included,
// becomes the function's RuntimeError, so callers need to handle only the
// documented exceptions.
template <typename Call>
PyObject* guarded(Call call, const char* fault_prefix) {
  try {
    return to_python(call());
  } catch (const std::bad_alloc&) {
    PyErr_Format(PyExc_RuntimeError, "%sout of memory", fault_prefix);
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_RuntimeError, "%s%s", fault_prefix, e.what());
  } catch (...) {
    PyErr_Format(PyExc_RuntimeError, "%sinternal fault", fault_prefix);
  }
  return nullptr;
}

PyObject* py_compress(PyObject* /*self*/, PyObject* args, PyObject* kwargs) {
  Py_ssize_t size = 0;
  const char* data = take_text_argument(args, kwargs, "compress", "text", &size);
  if (data == nullptr) return nullptr;
  const std::string_view text(data, static_cast<std::size_t>(size));
  return guarded([&] { return brevitron::compress(text); }, "Compression error: ");
}

PyObject* py_decompress(PyObject* /*self*/, PyObject* args, PyObject* kwargs) {
  Py_ssize_t size = 0;
  const char* data = take_text_argument(args, kwargs, "decompress", "output_json", &size);
  if (data == nullptr) return nullptr;
  const std::string_view json(data, static_cast<std::size_t>(size));
  return guarded([&] { return brevitron::decompress(json); }, "Decompression error: ");
}

PyMethodDef kMethods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_compress)),
     METH_VARARGS | METH_KEYWORDS,
     "compress(text)\n--\n\n"
     "Python 绑定 `compress`：以默认配置构建压缩流水线，对输入文本执行 Token 压缩，并将 `CompressionOutput` "
     "序列化为 JSON 字符串返回。\n"
     "Python 绑定：用完整插件链压缩文本，返回序列化为 JSON 的 `CompressionOutput`。"},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_decompress)),
     METH_VARARGS | METH_KEYWORDS,
     "decompress(output_json)\n--\n\n"
     "Python 绑定 `decompress`：解析 `CompressionOutput` JSON，以重水合流水线还原原始文本并返回。\n"
     "Python 绑定：反序列化 JSON 为 `CompressionOutput`，经还原流水线恢复原始文本。\n\n"
     "Lines of the input that reached the output unchanged come back byte for byte; every returned line ends "
     "with a line feed. The output is untrusted input: all of decompress (reference expansion, the plugins' "
     "record expansion, space runs, rebuilt lines) may add at most 256 bytes per byte of `output_json`, and "
     "never less than 16 MiB in all. What would go beyond that budget stays unexpanded in the returned text, "
     "as unresolved references do."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) { return PyModule_AddFunctions(module, kMethods); }

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "brevitron",
    "注册 Python 绑定模块：导出 `compress`/`decompress` 函数。",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_brevitron() { return PyModuleDef_Init(&kModule); }
