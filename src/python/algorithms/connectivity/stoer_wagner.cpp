// stoer_wagner and stoer_wagner_phases over the undirected simple store of
// any graph class (a pair of adjacent nodes counts once, with the attributes
// the projection keeps). The store is brought up to the live edge dicts
// before the weights are read; the kernels run with the lock released.
#include <string>
#include <variant>

#include "algorithms/connectivity/stoer_wagner.hpp"
#include "python/algorithms/connectivity/connectivity.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::connectivity {

namespace {

namespace vc = vko_algorithms::connectivity;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

py::Result<bridge::UndirectedRows> weighted_store(GraphRef& g) {
  VKO_CHECK(g.edge_attrs_current());
  return g.undirected();
}

py::PyResult index_list(const NodeObjects& objs, const std::vector<std::size_t>& nodes) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(nodes.size()))));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    PyObject* node = objs.at(nodes[i]);
    Py_INCREF(node);
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), node);
  }
  return list;
}

}  // namespace

py::PyResult stoer_wagner(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, std::string_view("weight")));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, weighted_store(g));
  const auto cut = released([&] { return vc::stoer_wagner(*store, weight); });
  if (!cut) return error_to_py(ErrorKind::general, "stoer_wagner requires a connected graph with >= 2 nodes");
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned first, index_list(objs, cut->first_side));
  VKO_TRY(py::Owned second, index_list(objs, cut->second_side));
  return py::take(Py_BuildValue("(d(OO))", cut->cut_value, first.get(), second.get()));
}

py::PyResult stoer_wagner_phases(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, std::string_view("weight")));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, weighted_store(g));
  auto outcome = released([&] { return vc::stoer_wagner_phases(*store, weight); });
  if (const auto* failure = std::get_if<vko_runtime::Error>(&outcome)) return error_to_py(*failure);
  const auto& phases = std::get<vc::StoerWagnerPhases>(outcome);
  // Each working node as the edge walk first met it: its own object, or
  // the object its first row shows it under.
  VKO_TRY(py::Owned nodes, py::take(PyList_New(static_cast<Py_ssize_t>(phases.copy_nodes.size()))));
  for (std::size_t i = 0; i < phases.copy_nodes.size(); ++i) {
    const auto& c = phases.copy_nodes[i];
    const std::string_view key = store->node_name(c.node);
    py::Owned shown;
    if (c.row_owner) {
      VKO_TRY(shown, g.py_row_key(store->node_name(*c.row_owner), key, false));
    } else {
      VKO_TRY(shown, g.py_node_key(key));
    }
    PyList_SetItem(nodes.get(), static_cast<Py_ssize_t>(i), shown.release());
  }
  VKO_TRY(py::Owned contractions, py::take(PyList_New(static_cast<Py_ssize_t>(phases.contractions.size()))));
  for (std::size_t i = 0; i < phases.contractions.size(); ++i) {
    const auto [u, v] = phases.contractions[i];
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, PyList_GetItem(nodes.get(), u), PyList_GetItem(nodes.get(), v))));
    PyList_SetItem(contractions.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return py::take(Py_BuildValue("(dOKO)", phases.cut_value, contractions.get(),
                                static_cast<unsigned long long>(phases.best_phase), nodes.get()));
}

}  // namespace _vko::algorithms::connectivity
