/*
 * Keeps one entry of hooks per graph class kind and answers instance tests and mode lookups by
 * trying the registered entries in kGraphClassOrder.
 */
#include "python/lib/graph_classes.hpp"

namespace _vko {

namespace {
std::array<GraphClassHooks, 4> g_hooks{};
}  // namespace

void register_graph_class(GraphClassKind kind, const GraphClassHooks& hooks) {
  g_hooks[static_cast<std::size_t>(kind)] = hooks;
}

const GraphClassHooks* graph_class_hooks(GraphClassKind kind) {
  const GraphClassHooks& h = g_hooks[static_cast<std::size_t>(kind)];
  // Registration is judged by `type` alone, so an entry stored with a null type counts as absent.
  return h.type != nullptr ? &h : nullptr;
}

bool is_graph_instance(PyObject* obj) {
  for (GraphClassKind kind : kGraphClassOrder) {
    const GraphClassHooks* h = graph_class_hooks(kind);
    if (h != nullptr && PyObject_TypeCheck(obj, h->type)) return true;
  }
  return false;
}

std::optional<vko_runtime::CompatibilityMode> vko_graph_instance_mode(PyObject* obj) {
  for (GraphClassKind kind : kGraphClassOrder) {
    const GraphClassHooks* h = graph_class_hooks(kind);
    if (h == nullptr || h->read_policy == nullptr || !PyObject_TypeCheck(obj, h->type)) continue;
    std::optional<vko_runtime::CompatibilityMode> mode;
    // A refused borrow moves on to the next class, and nullopt results when none answers.
    if (h->read_policy(obj, [&](const vko_runtime::RuntimePolicy& p) { mode = p.mode; })) {
      return mode;
    }
  }
  return std::nullopt;
}

}  // namespace _vko
