// The bridge hooks of the class MultiGraph. The bridge holds a shared borrow
// of the object whenever it calls them.
#include "python/bridge/simple_class_hooks.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko::bridge {

namespace {

// One adjacency row per node: `pred` makes no difference.
struct MultiGraphRowKey {
  py::PyResult operator()(const PyMultiGraph& g, std::string_view u, std::string_view v, bool) const {
    return g.py_adj_key(u, v);
  }
  static bool has_keys(const PyMultiGraph& g, bool) { return !g.adj_py_keys.empty(); }
};

}  // namespace

GraphClassHooks with_multigraph_bridge_hooks(GraphClassHooks hooks) {
  return with_multi_class_bridge_hooks<PyMultiGraph>(std::move(hooks), MultiGraphRowKey{});
}

}  // namespace _vko::bridge
