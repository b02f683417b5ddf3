// MultiGraph: the bulk attribute setters.
#include "python/classes/attr_setters.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

using namespace attr_setters;

// {(u, v, key): value}: entries whose key is not a 3-item sequence, or that
// name no edge, are passed over; the edges are marked dirty once, also when
// an error ends the walk.
py::PyResult set_edge_attribute_scalar_multi(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  VKO_TRY(py::Borrowed values, a.get<py::Dict>(0));
  VKO_TRY(py::Owned name, name_arg(a, 1));
  py::Status walked = for_each_entry(values.get(), [&](PyObject* edge, PyObject* x) -> py::Status {
    const Py_ssize_t n = PyObject_Size(edge);
    if (n < 0) {
      PyErr_Clear();
      return py::success;
    }
    if (n != 3) return py::success;
    py::Owned parts[3];
    for (int i = 0; i < 3; ++i) {
      VKO_TRY(py::Owned index, py::take(PyLong_FromLong(i)));
      VKO_TRY(parts[i], py::take(PyObject_GetItem(edge, index.get())));
    }
    VKO_TRY(std::string ku, PyMultiGraph::node_key(parts[0].get()));
    VKO_TRY(std::string kv, PyMultiGraph::node_key(parts[1].get()));
    VKO_TRY(auto k, g.resolve_internal_edge_key(ku, kv, parts[2].get()));
    if (!k) return py::success;
    VKO_TRY(py::Owned d, g.ensure_edge_py_attrs(ku, kv, *k));
    return set_in(d.get(), name.get(), x);
  });
  g.mark_edges_dirty();
  VKO_CHECK(std::move(walked));
  return py::none();
}

void describe_attr_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&set_node_attribute_scalar<PyMultiGraph>, Borrow::Exclusive>(
       "_native_set_node_attribute_scalar($self, values, name)")
      .method<&set_node_attributes_dict<PyMultiGraph>, Borrow::Exclusive>(
          "_native_set_node_attributes_dict($self, values)")
      .method<&set_edge_attribute_scalar_multi, Borrow::Exclusive>(
          "_native_set_edge_attribute_scalar_multi($self, values, name)");
}

const bool registered = add_multigraph_methods(&describe_attr_methods);

}  // namespace

}  // namespace _vko
