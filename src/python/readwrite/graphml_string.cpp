// write_graphml_string_accel: the arguments checked in signature order, the
// graph borrowed (multigraphs refused, live dict edits synced into the store
// first), G.graph converted, the writer run without the lock.
#include "readwrite/graphml_string.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/lib/conversions.hpp"
#include "python/readwrite/formats.hpp"

namespace _vko::readwrite {

namespace {

namespace gs = vko_readwrite::graphml_string;
constexpr std::string_view kGraphmlStringName = "write_graphml_string_accel";

}  // namespace

// write_graphml_string_accel(g, prettyprint=True, infer_numeric_types=False,
//                            named_key_ids=False, edge_id_from_attribute=None)
py::PyResult write_graphml_string_accel(py::Args& a) {
  gs::GraphMLWriteConfig config;
  VKO_TRY(config.prettyprint, a.get_or<py::Bool>(1, true));
  VKO_TRY(config.infer_numeric_types, a.get_or<py::Bool>(2, false));
  VKO_TRY(config.named_key_ids, a.get_or<py::Bool>(3, false));
  VKO_TRY(auto edge_id, a.opt<py::Str>(4));
  if (edge_id) config.edge_id_from_attribute.emplace(*edge_id);
  PyObject* g = a[0].get();
  {
    VKO_TRY(bridge::GraphRef probe, simple_graph_for(g, kGraphmlStringName));
  }
  VKO_CHECK(bridge::sync_accel_attrs_if_available(g));
  VKO_TRY(bridge::GraphRef ref, simple_graph_for(g, kGraphmlStringName));
  VKO_TRY(py::Owned graph_dict, py::take(PyObject_GetAttrString(g, "graph")));
  VKO_TRY(vko_runtime::AttrMap graph_attrs, py_dict_to_attr_map(graph_dict.get()));
  const std::string text = bridge::released([&] {
    if (const auto* d = ref.digraph_store()) {
      return gs::write_graphml_string_directed_config_with_graph_attrs(*d, &graph_attrs, config);
    }
    return gs::write_graphml_string_config_with_graph_attrs(*ref.graph_store(), &graph_attrs, config);
  });
  return py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace _vko::readwrite
