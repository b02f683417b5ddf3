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
//         if (!found) return error_to_py(ErrorKind::node_not_found, "Either source " + s +
//                                                   " or target " + t + " is not in G");
//         return py::boolean(*found);
//     }
//     py::fn<&has_path>("has_path(g, source, target)", "Documentation body."),
//
// A class: a C++ type with `static void describe(py::ClassBuilder<T>&)` (see class.hpp),
// listed as `py::cls<PyGraph>("Graph")`; borrow another instance with
// `py::Ref<T>::take(obj)` (shared) or `py::RefMut<T>::take(obj)` (exclusive).
//
// Errors: a library error goes through the one table of exceptions.hpp,
// `error_to_py(ErrorKind::no_path, text)` or `error_to_py(error)` for an error value of the
// core; `Error::raised()` after a failed C API call (`py::take`, `py::check` wrap the
// common cases); `py::Error::type_error(text)` and the like for the argument binders' own
// texts. C++ exceptions become MemoryError (bad_alloc) or the panic exception.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/function.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/log.hpp"
#include "python/binding/ref.hpp"
