// Graph: the relabelled copy. Every node is renamed through a Python dict and
// the graph is rebuilt store to store with one bulk node and one bulk edge
// insertion; rows follow the edge walk of the source. Mappings that would
// merge nodes, a None target and graphs with adjacency display keys are not
// served (None), leaving the work to the Python layer.
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/lib/conversions.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

namespace {

using namespace graph_query;
using vko_runtime::AttrMap;

py::PyResult relabel_copy(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed mapping, a.get<py::Dict>(0));
  const PyGraph& g = *self;
  if (!g.adj_py_keys.empty()) return py::none();
  py::Owned map_hold = py::Owned::borrow(mapping.get());

  const auto& gn = g.inner.node_map().values_container();
  struct Relabel {
    std::string key;
    py::Owned display;
  };
  std::vector<Relabel> relabel;
  relabel.reserve(gn.size());
  vko_classes::NameSet produced;
  produced.reserve(gn.size());
  for (const auto& entry : gn) {
    VKO_TRY(py::Owned o, g.py_node_key(entry.first));
    PyObject* t = PyDict_GetItemWithError(map_hold.get(), o.get());
    Relabel r;
    if (t) {
      py::Owned target = py::Owned::borrow(t);
      if (target.get() == Py_None) return py::none();
      VKO_CHECK(require_hashable(target.get()));
      std::optional<std::string> key = node_key_to_string(target.get());
      if (!key) return py::Error::raised();
      r.key = std::move(*key);
      r.display = std::move(target);
    } else {
      if (PyErr_Occurred()) return py::Error::raised();
      r.key = entry.first;
      r.display = std::move(o);
    }
    if (!produced.insert(r.key).second) return py::none();
    relabel.push_back(std::move(r));
  }

  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(g.inner.runtime_policy()));
  std::vector<std::pair<std::string_view, AttrMap>> nodes;
  nodes.reserve(gn.size());
  for (std::size_t i = 0; i < gn.size(); ++i) {
    auto live = g.node_py_attrs.find(gn[i].first);
    if (live != g.node_py_attrs.end()) {
      VKO_TRY(AttrMap m, py_dict_to_attr_map(live->second.get()));
      VKO_TRY(py::Owned c, py::take(PyDict_Copy(live->second.get())));
      out.node_py_attrs.insert_or_assign(relabel[i].key, std::move(c));
      nodes.emplace_back(relabel[i].key, std::move(m));
    } else {
      nodes.emplace_back(relabel[i].key, gn[i].second);
    }
  }
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));

  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> edges;
  edges.reserve(g.inner.edge_count());
  for (const vko_classes::BorrowedAttrEdge& e : g.inner.edges_ordered_borrowed()) {
    const std::string& l = relabel[*g.inner.node_index(e.left)].key;
    const std::string& r = relabel[*g.inner.node_index(e.right)].key;
    auto live = g.edge_py_attrs.find(PyGraph::edge_key_view(e.left, e.right));
    if (live != g.edge_py_attrs.end()) {
      VKO_TRY(py::Owned c, py::take(PyDict_Copy(live->second.get())));
      out.edge_py_attrs.insert_or_assign(PyGraph::edge_key(l, r), std::move(c));
    } else if (g.weight_column.has(e.position)) {
      // The copy of the dict {name: w} the column entry stands for.
      VKO_TRY(py::Owned c, g.weight_column.dict_at(e.position));
      out.edge_py_attrs.insert_or_assign(PyGraph::edge_key(l, r), std::move(c));
    }
    edges.push_back({l, r, *g.inner.edge_attrs_at(e.position)});
  }
  out.inner.extend_edges_with_attrs_unrecorded(std::move(edges));

  for (Relabel& r : relabel) out.node_key_map.insert_or_assign(std::move(r.key), std::move(r.display));
  VKO_TRY(out.graph_attrs, py::take(PyDict_Copy(g.graph_attrs.get())));
  if (g.edges_dirty.load()) out.mark_edges_dirty();
  return py::Class<PyGraph>::create(std::move(out));
}

void describe_relabel_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&relabel_copy>("_native_relabel_copy($self, mapping)");
}

const bool registered_graph_relabel = add_graph_methods(&describe_relabel_methods);

}  // namespace

}  // namespace _vko
