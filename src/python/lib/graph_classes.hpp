// The table through which the module services reach the four graph classes.
//
// Mode lookup, decision records and attribute conversion must recognise
// Graph, DiGraph, MultiGraph and MultiDiGraph instances (subclasses included)
// and read the runtime policy of their stores. Each graph class fills its
// entry once its class object exists; until then no object is recognised as
// that class. Everything here runs with the interpreter lock held.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/policy.hpp"

namespace _vko {

// A non-owning reference to a callable, valid for the duration of one call.
template <class Sig>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor)
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...);
        }) {}

  R operator()(Args... a) const { return call_(obj_, std::forward<Args>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

enum class GraphClassKind : std::uint8_t { Graph = 0, DiGraph = 1, MultiGraph = 2, MultiDiGraph = 3 };

struct GraphClassHooks {
  // The class object (instances of subclasses match too).
  PyTypeObject* type = nullptr;
  // Runs `visit` on the store's runtime policy while holding a shared borrow
  // of `self`. Returns false, without calling `visit`, when `self` is
  // exclusively borrowed at that moment.
  bool (*read_policy)(PyObject* self,
                      FunctionRef<void(const vko_runtime::RuntimePolicy&)> visit) = nullptr;
  // Runs `visit` on the store's runtime policy while holding an exclusive
  // borrow of `self`. Returns false, without calling `visit`, when `self` is
  // borrowed in any way at that moment.
  bool (*write_policy)(PyObject* self,
                       FunctionRef<void(vko_runtime::RuntimePolicy&)> visit) = nullptr;
};

// Installs (or replaces) the hooks of one class.
void register_graph_class(GraphClassKind kind, const GraphClassHooks& hooks);

// The hooks of one class, or null while the class has not registered.
const GraphClassHooks* graph_class_hooks(GraphClassKind kind);

// The order in which mode lookup and decision records test the classes.
inline constexpr std::array<GraphClassKind, 4> kGraphClassOrder = {
    GraphClassKind::Graph, GraphClassKind::DiGraph, GraphClassKind::MultiGraph,
    GraphClassKind::MultiDiGraph};

// True when `obj` is an instance of one of the registered graph classes.
bool is_graph_instance(PyObject* obj);

// The compatibility mode of a graph's store; empty when `obj` is not a graph
// or is exclusively borrowed right now.
std::optional<vko_runtime::CompatibilityMode> vko_graph_instance_mode(PyObject* obj);

}  // namespace _vko
