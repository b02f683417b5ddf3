// The table entry of a graph class built on py::Class<T>.
//
// A graph class exposes its store's policy as
//     const vko_runtime::RuntimePolicy& runtime_policy() const;
//     vko_runtime::RuntimePolicy& runtime_policy_mut();
// and registers once its class object exists, for instance in the exec step:
//     register_graph_class(GraphClassKind::Graph, graph_class_hooks_for<PyGraph>());
// The hooks take the instance's borrow flag the way the class's own methods
// do: shared to read the policy, exclusive to change it, never waiting.
#pragma once

#include "python/binding/class.hpp"
#include "python/lib/graph_classes.hpp"

namespace _vko {

template <class T>
GraphClassHooks graph_class_hooks_for() {
  GraphClassHooks hooks;
  hooks.type = py::Class<T>::type();
  hooks.read_policy = [](PyObject* self,
                         FunctionRef<void(const vko_runtime::RuntimePolicy&)> visit) -> bool {
    auto held = py::Ref<T>::take(self);
    if (!held) return false;
    visit((*held)->runtime_policy());
    return true;
  };
  hooks.write_policy = [](PyObject* self,
                          FunctionRef<void(vko_runtime::RuntimePolicy&)> visit) -> bool {
    auto held = py::RefMut<T>::take(self);
    if (!held) return false;
    visit((*held)->runtime_policy_mut());
    return true;
  };
  return hooks;
}

}  // namespace _vko
