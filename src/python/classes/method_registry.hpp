// The method table of a graph class, filled by static registrations of the
// files that define its methods and run once when the class object is built.
#pragma once

#include <vector>

#include "python/binding/class.hpp"

namespace _vko {

template <class T>
struct MethodDescribers {
  using Fn = void (*)(py::ClassBuilder<T>&);

  static std::vector<Fn>& list() {
    static std::vector<Fn> fns;
    return fns;
  }
  // Call from a static initialiser of the file that defines the methods.
  static bool add(Fn fn) noexcept {
    try {
      list().push_back(fn);
      return true;
    } catch (...) {
      return false;
    }
  }
  static void run(py::ClassBuilder<T>& c) {
    for (Fn fn : list()) fn(c);
  }
};

}  // namespace _vko
