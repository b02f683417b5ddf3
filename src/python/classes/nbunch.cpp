// The nbunch walk shared by the graph classes.
#include "python/classes/nbunch.hpp"

#include <algorithm>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

// Iterates a Python nbunch and matches its items to graph nodes, either calling back per node or
// gathering the matching items in a list. Both walks hash an item before handing it to the
// caller's callback, but they part on an unhashable one: walk_nbunch stops with a TypeError naming
// it, nbunch_present_items answers None. An error from the iterator or a callback ends the walk.
std::string element_text(PyObject* e) {
  py::Owned s = py::Owned::steal(PyObject_Str(e));
  if (s) {
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(s.get(), &n);
    if (utf8) return std::string(utf8, static_cast<std::size_t>(n));
  }
  PyErr_Clear();
  return "?";
}

py::Status require_valid_nbunch_node(PyObject* e) {
  if (PyObject_Hash(e) != -1) return py::success;
  PyErr_Clear();
  return error_to_py(ErrorKind::type, "Node " + element_text(e) + " in sequence nbunch is not a valid node.");
}

py::Status walk_nbunch(PyObject* nbunch, std::size_t node_count, bool dedupe,
                       FunctionRef<py::Result<std::optional<std::size_t>>(PyObject*)> resolve,
                       FunctionRef<py::Status(PyObject*, std::size_t)> visit) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nbunch)));
  // The nodes yielded so far: a short list while the bunch is small, so a
  // few nodes cost no pass over the graph's size; a flag per node beyond.
  constexpr std::size_t kShortList = 32;
  std::vector<std::size_t> few;
  std::vector<char> seen;
  auto first_time = [&](std::size_t i) {
    // An index at or past node_count counts as already met, so a deduped walk passes it over; this
    // also keeps seen[i] in bounds.
    if (i >= node_count) return false;
    if (seen.empty()) {
      if (std::find(few.begin(), few.end(), i) != few.end()) return false;
      if (few.size() < kShortList) {
        few.push_back(i);
        return true;
      }
      // The 33rd distinct index switches to flags: the 32 listed ones are copied over, and seen
      // stays non-empty since node_count exceeds i.
      seen.assign(node_count, 0);
      for (std::size_t j : few) seen[j] = 1;
    }
    if (seen[i]) return false;
    seen[i] = 1;
    return true;
  };
  while (true) {
    py::Owned x = py::Owned::steal(PyIter_Next(it.get()));
    if (!x) {
      // A null item means exhaustion or an exception; only the pending error tells them apart.
      if (PyErr_Occurred()) return py::Error::raised();
      return py::success;
    }
    VKO_CHECK(require_valid_nbunch_node(x.get()));
    VKO_TRY(std::optional<std::size_t> i, resolve(x.get()));
    if (!i) continue;
    if (dedupe && !first_time(*i)) continue;
    VKO_CHECK(visit(x.get(), *i));
  }
}

py::PyResult nbunch_present_items(PyObject* nbunch, FunctionRef<py::Result<bool>(PyObject*)> is_node) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nbunch)));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned e = py::Owned::steal(raw);
    if (PyObject_Hash(e.get()) == -1) {
      PyErr_Clear();
      // The partial list is dropped with out, and None is returned with no error pending.
      return py::none();
    }
    VKO_TRY(bool present, is_node(e.get()));
    if (present) VKO_CHECK(py::check(PyList_Append(out.get(), e.get())));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

}  // namespace _vko
