// The bridge hooks of the class MultiDiGraph. The bridge holds a shared borrow
// of the object whenever it calls them.
#include "python/bridge/simple_class_hooks.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::bridge {

namespace {

// The successor row, or the predecessor row when `pred`.
struct MultiDiGraphRowKey {
  py::PyResult operator()(const digraph::PyMultiDiGraph& g, std::string_view u, std::string_view v,
                          bool pred) const {
    return pred ? g.py_pred_key(u, v) : g.py_succ_key(u, v);
  }
  static bool has_keys(const digraph::PyMultiDiGraph& g, bool pred) {
    return pred ? !g.pred_py_keys.empty() : !g.succ_py_keys.empty();
  }
};

}  // namespace

GraphClassHooks with_multidigraph_bridge_hooks(GraphClassHooks hooks) {
  return with_multi_class_bridge_hooks<digraph::PyMultiDiGraph>(std::move(hooks), MultiDiGraphRowKey{});
}

}  // namespace _vko::bridge
