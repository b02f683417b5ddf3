// The binding layer in one include: references, errors, argument binders, function records,
// classes, the lock guard, the log bridge and the imported exception classes.
//
// A module function: a body and one line in its subsystem's table (order = order in
// __all__), e.g. in src/python/algorithms/register.cpp:
//
//     py::PyResult has_path(py::Args& a) {             // has_path(g, source, target)
//         VKO_TRY(auto g, a.get<py::Object>(0));       // convert in signature order
//         ...
//         auto found = py::without_gil([&] { return vko_algorithms::has_path(rows, s, t); });
//         if (!found) return NodeNotFound::new_err("Either source " + s + " or target " + t +
//                                                  " is not in G");
//         return py::boolean(*found);
//     }
//     py::fn<&has_path>("has_path(g, source, target)", "Documentation body."),
//
// A class: a C++ type with `static void describe(py::ClassBuilder<T>&)` (see class.hpp),
// listed as `py::cls<PyGraph>("Graph")`; borrow another instance with
// `py::Ref<T>::take(obj)` (shared) or `py::RefMut<T>::take(obj)` (exclusive).
//
// Errors: return `py::Error::type_error(text)` and the like, `Error::raised()` after a
// failed C API call (`py::take`, `py::check` wrap the common cases), or an imported class
// with `PlexanthNoPath::new_err(text)`; C++ exceptions become MemoryError (bad_alloc) or the
// panic exception.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/function.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/log.hpp"
#include "python/binding/ref.hpp"
