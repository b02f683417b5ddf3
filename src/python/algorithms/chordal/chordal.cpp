// Chordality, the cliques and treewidth of chordal graphs, and asteroidal
// triples: each function borrows its graph, refuses the classes it does not
// serve, takes the undirected simple store (a multigraph's first-edge
// projection) and runs its search with the lock released.
#include <cstdint>
#include <optional>
#include <vector>

#include "algorithms/chordal/chordal.hpp"
#include "python/algorithms/chordal/chordal.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::chordal {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// Shared by the self-loop check of the cliques and the treewidth's empty result, so both report
// the same text.
constexpr const char* kNotChordal = "Input graph is not chordal.";


// The store of the clique and treewidth searches: a Graph's own, a
// MultiGraph's projection; the directed classes are refused.
py::Result<bridge::UndirectedRows> chordal_store(GraphRef& g) {
  if (g.is_directed()) return bridge::directed_not_implemented();
  return g.undirected();
}

}  // namespace

// The multigraph test comes first, so a directed multigraph gets the multigraph error.
py::PyResult is_chordal(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  return py::boolean(released([&] { return ka::is_chordal(*s); }));
}

py::PyResult chordal_graph_cliques(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows s, chordal_store(g));
  const auto& loops = s->self_loop_flags();
  // A self-loop on one node is enough to refuse the graph, before the search starts. The second
  // bound keeps the index inside the flags if they are shorter than the node count.
  for (std::size_t i = 0; i < s->node_count() && i < loops.size(); ++i)
    if (loops[i]) return error_to_py(ErrorKind::general, kNotChordal);
  const auto cliques = released([&] { return ka::chordal_graph_cliques(*s); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(cliques.size()))));
  for (std::size_t c = 0; c < cliques.size(); ++c) {
    const auto& k = cliques[c];
    VKO_TRY(py::Owned one, py::take(PyList_New(static_cast<Py_ssize_t>(k.size()))));
    for (std::size_t i = 0; i < k.size(); ++i) {
      PyObject* o = objs.at(k[i]);
      if (!o) return py::Error::raised();
      // PyList_SetItem steals a reference while objs keeps its own, so one is added first; without
      // it the node object would be released once too often.
      Py_INCREF(o);
      PyList_SetItem(one.get(), static_cast<Py_ssize_t>(i), o);
    }
    // release() hands the finished inner list over to the outer one. On an early return the
    // unfilled slots are null, which list deallocation tolerates.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(c), one.release());
  }
  return list;
}

py::PyResult chordal_graph_treewidth(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows s, chordal_store(g));
  // An empty graph is a ValueError of its own, raised before the search; an empty result from the
  // search means the graph is not chordal.
  if (s->node_count() == 0) return error_to_py(ErrorKind::value, "max() iterable argument is empty");
  const auto width = released([&] { return ka::chordal_graph_treewidth(*s); });
  if (!width) return error_to_py(ErrorKind::general, kNotChordal);
  return py::take(PyLong_FromUnsignedLongLong(*width));
}

py::PyResult is_at_free_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // No class is refused here: directed graphs and multigraphs are also searched through their
  // undirected store.
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  return py::boolean(released([&] { return ka::is_at_free(*s); }));
}

py::PyResult find_asteroidal_triple_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  const auto triple = released([&] { return ka::find_asteroidal_triple(*s); });
  // No triple is an ordinary answer, given as None before the node objects are fetched.
  if (!triple) return py::Owned::borrow(Py_None);
  VKO_TRY(NodeObjects objs, g.node_objects());
  // All three objects are checked first because PyTuple_Pack takes bare pointers and cannot accept
  // a null one. It adds its own references, so objs keeps its share.
  for (std::uint32_t i : *triple)
    if (!objs.at(i)) return py::Error::raised();
  return py::take(PyTuple_Pack(3, objs.at((*triple)[0]), objs.at((*triple)[1]), objs.at((*triple)[2])));
}

}  // namespace _vko::algorithms::chordal
