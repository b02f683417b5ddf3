// is_branching, is_arborescence, maximum_branching, minimum_branching,
// maximum_spanning_arborescence, minimum_spanning_arborescence,
// number_of_spanning_arborescences and the class arborescence_iterator_accel.
//
// Every call that reads weights or marks first pushes pending edits of live
// edge dicts into the store, and reads edge dicts as Python shows them (the
// live dict, else one converted from the store).
#include <string>
#include <utility>
#include <vector>

#include "algorithms/spanning/branchings.hpp"
#include "python/algorithms/spanning/spanning.hpp"
#include "python/algorithms/shortest_paths/sp_common.hpp"
#include "python/algorithms/spanning/spanning_common.hpp"
#include "python/digraph/py_digraph.hpp"

namespace _vko::algorithms::spanning {

namespace {

namespace va = vko_algorithms;
using bridge::GraphRef;
using bridge::released;
using digraph::PyDiGraph;
using EdgeList = std::vector<std::pair<std::string, std::string>>;

// ---- shape tests ----

py::PyResult shape_test(py::Args& a, bool (*test)(const vko_classes::digraph::DiGraph&)) {
  // A graph that is both undirected and empty gets the undirected error, because direction is
  // tested before the node count. Only is_directed is asked, not the exact class, so a directed
  // multigraph gets past this check too.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, bridge::extract_graph(obj.get()));
  if (!g.is_directed()) return shortest_paths::undirected_not_implemented();
  if (g.node_count() == 0) return bridge::no_nodes();
  // The rows are held in a local for the whole test, since the lambda reads them through *store.
  // It touches no Python object, and a new test should keep to that.
  VKO_TRY(bridge::DirectedRows store, g.directed_rows());
  const bool answer = released([&] { return test(*store); });
  return py::Owned::borrow(answer ? Py_True : Py_False);
}

}  // namespace

py::PyResult is_branching(py::Args& a) { return shape_test(a, &va::is_branching); }

py::PyResult is_arborescence(py::Args& a) { return shape_test(a, &va::is_arborescence); }

namespace {

// ---- result graphs ----

// A new DiGraph of every node of the DiGraph `source` (display objects, empty
// dicts, no graph attributes) and the edges in list order, each dict holding
// `attr` as the weight used, over a copy of the source dict with
// `preserve_attrs`. A store refusal raises PlexanthError with its text.
py::PyResult directed_branching_to_pydigraph(const GraphRef& source, const std::vector<va::BranchingEdge>& edges,
                                             std::string_view attr, bool preserve_attrs) {
  // The store is dereferenced without a check, so source must be a DiGraph. Both callers compare
  // g.kind() with GraphClassKind::DiGraph before they get here.
  const vko_classes::digraph::DiGraph& store = *source.digraph_store();
  const vko_runtime::RuntimePolicy policy = store.runtime_policy();
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_policy(policy));
  // Walking by position gives the result the node order of the source, and nodes that no chosen
  // edge touches are kept as well.
  for (std::size_t i = 0; i < store.node_count(); ++i) {
    const std::string_view key = store.node_key(i);
    VKO_TRY(py::Owned obj, source.py_node_key(key));
    out.node_key_map.emplace(std::string(key), std::move(obj));
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    out.node_py_attrs.insert_or_assign(std::string(key), std::move(d));
    out.inner.add_node_with_attrs(key, {});
  }
  VKO_TRY(py::Owned name, py::take(PyUnicode_FromStringAndSize(attr.data(), static_cast<Py_ssize_t>(attr.size()))));
  for (const va::BranchingEdge& e : edges) {
    // The inner store receives the edge with no attributes. The weight and any copied entries go
    // only into the Python dict filed under edge_key below, so the two must be added as a pair.
    auto added = out.inner.add_edge_with_attrs(e.source, e.target, {});
    if (!added) return bridge::store_refused(added.error());
    py::Owned dict;
    if (preserve_attrs) {
      VKO_TRY(py::Owned shown, source.edge_attrs_for_directed(e.source, e.target));
      // A null or None answer leaves dict empty, and the next step then creates a fresh one, so
      // each edge ends up with a dict in either case.
      if (shown && shown.get() != Py_None) {
        VKO_TRY(dict, py::take(PyDict_Copy(shown.get())));
      }
    }
    if (!dict) {
      VKO_TRY(dict, py::take(PyDict_New()));
    }
    VKO_TRY(py::Owned w, py::take(PyFloat_FromDouble(e.weight)));
    // Setting the weight after the copy makes it replace the source's own entry. With attr
    // "weight", a source dict {"weight": 3, "color": "red"} and an e.weight of 3.0, the result is
    // {"weight": 3.0, "color": "red"} with preserve_attrs and {"weight": 3.0} without it.
    VKO_CHECK(py::check(PyDict_SetItem(dict.get(), name.get(), w.get())));
    out.edge_py_attrs.insert_or_assign(PyDiGraph::edge_key(e.source, e.target), std::move(dict));
  }
  // The policy read from the source at the start is set again once all nodes and edges are in, so
  // the result carries it whatever the additions did to the new store's policy.
  out.inner.set_runtime_policy(policy);
  return py::Class<PyDiGraph>::create(std::move(out));
}

// ---- partition marks ----

bool marker_is(std::string_view text, std::string_view upper, std::string_view title, std::string_view lower,
               std::string_view member) {
  // The comparison is exact, so "Included" matches but "iNCLUDED" or " included" does not. The
  // member spelling is what str() gives for a plain Python enum member.
  return text == upper || text == title || text == lower || text == member;
}

// The edges whose attribute `name` reads, through str(), as an included or
// an excluded marker, in store edge order.
py::Result<std::pair<EdgeList, EdgeList>> extract_edge_partition_from_attr(const GraphRef& g, std::string_view name) {
  const vko_classes::digraph::DiGraph& store = *g.digraph_store();
  VKO_TRY(py::Owned key, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  std::pair<EdgeList, EdgeList> out;
  for (const vko_classes::IndexPair& arc : store.edges_ordered_indices()) {
    const std::string_view u = store.node_key(arc.first), v = store.node_key(arc.second);
    VKO_TRY(py::Owned shown, g.edge_attrs_for_directed(u, v));
    if (!shown || !PyDict_Check(shown.get())) continue;
    // The returned reference is borrowed, and null has two meanings: with an exception set the
    // lookup itself failed, without one the edge just has no such attribute and is skipped.
    PyObject* found = PyDict_GetItemWithError(shown.get(), key.get());
    if (!found) {
      if (PyErr_Occurred()) return py::Error::raised();
      continue;
    }
    const py::Owned value = py::Owned::borrow(found);  // str() may drop the dict's entry
    VKO_TRY(py::Owned text, py::take(PyObject_Str(value.get())));
    Py_ssize_t size = 0;
    // The bytes belong to text, so the view s is valid only while text lives. The call fails for a
    // str that has no UTF-8 form, such as one with a lone surrogate, and that exception is passed
    // on.
    const char* bytes = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (!bytes) return py::Error::raised();
    const std::string_view s(bytes, static_cast<std::size_t>(size));
    if (marker_is(s, "INCLUDED", "Included", "included", "EdgePartition.INCLUDED")) {
      out.first.emplace_back(u, v);
    } else if (marker_is(s, "EXCLUDED", "Excluded", "excluded", "EdgePartition.EXCLUDED")) {
      // A value that matches neither set of spellings, "OPEN" for instance, puts the edge in
      // neither list and raises nothing.
      out.second.emplace_back(u, v);
    }
  }
  return out;
}

// ---- the optimisations ----

py::PyResult branching(py::Args& a, bool maximum) {
  // The options are converted before the graph argument, so a wrong type among them is reported
  // ahead of a wrong graph.
  VKO_TRY(std::string_view attr, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(double fallback, a.get_or<py::Float>(2, 1.0));
  VKO_TRY(bool preserve_attrs, a.get_or<py::Bool>(3, false));
  VKO_TRY(auto partition, a.opt<py::Str>(4));
  const std::string fn = maximum ? "maximum_branching" : "minimum_branching";
  // Any partition name is refused before the graph is looked at, so this error wins over the one
  // for a wrong graph class.
  if (partition) return error_to_py(ErrorKind::not_implemented, "edge partition constraints are not implemented for " + fn + ".");
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  // The test is for the exact class, so a directed multigraph is turned away with the same message
  // as an undirected graph. digraph_store() below relies on it.
  if (g.kind() != GraphClassKind::DiGraph)
    return error_to_py(ErrorKind::not_implemented, fn + " is only implemented for directed graphs.");
  const vko_classes::digraph::DiGraph& store = *g.digraph_store();
  va::BranchingOutcome r = released([&] {
    return maximum ? va::maximum_branching(store, attr, fallback) : va::minimum_branching(store, attr, fallback);
  });
  if (r.error) return error_to_py(ErrorKind::general, *r.error);
  return directed_branching_to_pydigraph(g, r.result->edges, attr, preserve_attrs);
}

}  // namespace

py::PyResult maximum_branching(py::Args& a) { return branching(a, true); }

py::PyResult minimum_branching(py::Args& a) { return branching(a, false); }

namespace {

// Works in three steps: the marks are read from Python dicts into plain key lists, the kernel runs
// on the store and those lists alone, and the chosen edges are turned into a new DiGraph. Reading
// the marks first keeps Python objects out of the released section.
py::PyResult spanning_arborescence(py::Args& a, bool maximum) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view attr, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(double fallback, a.get_or<py::Float>(2, 1.0));
  VKO_TRY(bool preserve_attrs, a.get_or<py::Bool>(3, false));
  VKO_TRY(auto partition, a.opt<py::Str>(4));
  const std::string fn = maximum ? "maximum_spanning_arborescence" : "minimum_spanning_arborescence";
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  if (g.kind() != GraphClassKind::DiGraph)
    return error_to_py(ErrorKind::not_implemented, fn + " is only implemented for directed graphs.");
  if (g.node_count() == 0) return bridge::no_nodes();
  std::pair<EdgeList, EdgeList> marks;
  if (partition) {
    VKO_TRY(marks, extract_edge_partition_from_attr(g, *partition));
  }
  const vko_classes::digraph::DiGraph& store = *g.digraph_store();
  va::BranchingOutcome r = released([&] {
    // Without any marked edge the plain kernel is used, so naming a partition attribute that no
    // edge carries takes the same route as giving no partition.
    if (marks.first.empty() && marks.second.empty()) {
      return maximum ? va::maximum_spanning_arborescence(store, attr, fallback)
                     : va::minimum_spanning_arborescence(store, attr, fallback);
    }
    const va::PartitionMap map = va::build_initial_arborescence_partition(store, marks.first, marks.second);
    // This kernel takes a minimum flag where the function has maximum, hence the negation.
    return va::spanning_arborescence_with_partition(store, attr, map, !maximum, fallback);
  });
  if (r.error) return error_to_py(ErrorKind::general, *r.error);
  // A missing result is separate from r.error: the kernel ran but found no arborescence, as for
  // two nodes with no edge between them. It must be tested before r.result is dereferenced.
  if (!r.result)
    return error_to_py(ErrorKind::general, maximum ? "No maximum spanning arborescence in G."
                                          : "No minimum spanning arborescence in G.");
  return directed_branching_to_pydigraph(g, r.result->edges, attr, preserve_attrs);
}

}  // namespace

py::PyResult maximum_spanning_arborescence(py::Args& a) { return spanning_arborescence(a, true); }

py::PyResult minimum_spanning_arborescence(py::Args& a) { return spanning_arborescence(a, false); }

// ---- counting ----

py::PyResult number_of_spanning_arborescences(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  // The root is taken as a raw object, since a node may be any Python value that node_key_of can
  // turn into a key, not just a str.
  PyObject* root = a[1].get();
  VKO_TRY(auto weight, a.opt<py::Str>(2));
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  if (!g.is_directed())
    return error_to_py(ErrorKind::not_implemented, "number_of_spanning_arborescences is not defined for undirected graphs.");
  VKO_TRY(std::string key, bridge::node_key_of(root));
  // An empty graph also ends here, because it holds no node that could match the root.
  if (!g.has_node(key)) return bridge::root_not_in_graph();
  VKO_TRY(bridge::DirectedRows store, g.directed_rows());
  const double count = released([&] { return va::number_of_spanning_arborescences(*store, key, weight); });
  // The count is returned as a Python float even without a weight, because the kernel computes it
  // as a double.
  return py::take(PyFloat_FromDouble(count));
}

namespace {

// ---- arborescence_iterator_accel ----

// One item of init_partition: (u, v) 2-tuples as canonical key pairs.
py::Result<EdgeList> extract_partition_edges(PyObject* item) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(item)));
  EdgeList out;
  // PyIter_Next returns null both at the end and on an exception, so the loop alone cannot tell
  // them apart; the PyErr_Occurred test after it does.
  while (PyObject* raw = PyIter_Next(it.get())) {
    // Ownership is taken at once, so the early returns below release the item. The two tuple
    // members read later are borrowed and stay alive through edge.
    py::Owned edge = py::Owned::steal(raw);
    if (!PyTuple_Check(raw)) return error_to_py(ErrorKind::type, py::not_an_instance(raw, "tuple"));
    if (PyTuple_Size(raw) != 2) return error_to_py(ErrorKind::type, "init_partition edges must be 2-tuples");
    VKO_TRY(std::string u, bridge::node_key_of(PyTuple_GetItem(raw, 0)));
    VKO_TRY(std::string v, bridge::node_key_of(PyTuple_GetItem(raw, 1)));
    out.emplace_back(std::move(u), std::move(v));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

// A new DiGraph of a listed arborescence (`arcs` as positions in `names`):
// the nodes with the source's display objects and copies of its node dicts,
// G.graph copied, the edges in list order with copies of the source's edge
// dicts (empty where the source no longer has the node or edge).
py::PyResult arborescence_to_pydigraph(const GraphRef& source, const std::vector<std::string>& names,
                                       const std::vector<vko_classes::IndexPair>& arcs) {
  const vko_classes::digraph::DiGraph& store = *source.digraph_store();
  // value_of needs a DiGraph object. The constructor of the iterator has ruled out undirected
  // graphs and multigraphs before storing the source.
  const PyDiGraph& src = py::value_of<PyDiGraph>(source.object());
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_policy(store.runtime_policy()));
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(src.graph_dict.get())));
  for (const std::string& key : names) {
    VKO_TRY(py::Owned obj, source.py_node_key(key));
    out.node_key_map.emplace(std::string(key), std::move(obj));
    VKO_TRY(py::Owned dict, node_dict_copy(source, key, store.has_node(key)));
    out.node_py_attrs.insert_or_assign(std::string(key), std::move(dict));
    out.inner.add_node_with_attrs(key, {});
  }
  for (const vko_classes::IndexPair& arc : arcs) {
    // Positions refer to names, the order fixed when the listing was made, and not to the store as
    // it is now. With names a, b, c the arc (0, 2) stays a to c even if b has since been removed
    // from the source.
    const std::string_view u = names[arc.first], v = names[arc.second];
    auto added = out.inner.add_edge_with_attrs(u, v, {});
    if (!added) return bridge::store_refused(added.error());
    py::Owned dict;
    // The edge may have been removed since the listing was made, so its dict is asked for only if
    // the store still has it. Unlike directed_branching_to_pydigraph, no weight is written into
    // the copy.
    if (store.has_edge(u, v)) {
      VKO_TRY(py::Owned shown, source.edge_attrs_for_directed(u, v));
      if (shown && shown.get() != Py_None) {
        VKO_TRY(dict, py::take(PyDict_Copy(shown.get())));
      }
    }
    if (!dict) {
      VKO_TRY(dict, py::take(PyDict_New()));
    }
    out.edge_py_attrs.insert_or_assign(PyDiGraph::edge_key(u, v), std::move(dict));
  }
  return py::Class<PyDiGraph>::create(std::move(out));
}

// All arborescences are computed in create; next_slot only converts the next one into a graph.
// Later edits of the source therefore never change which edges are listed, but each result takes
// its attribute dicts from the source as it stands at that call.
struct ArborescenceIteratorAccel {
  va::ArborescenceListing listing;
  py::Owned source_graph;
  // Position of the next arborescence to hand out. It only grows, so a finished iterator stays
  // finished.
  std::size_t next_index = 0;

  static py::Result<ArborescenceIteratorAccel> create(py::Args& a) {
    VKO_TRY(auto obj, a.get<py::Object>(0));
    VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
    VKO_TRY(bool minimum, a.get_or<py::Bool>(2, true));
    VKO_TRY(std::uint64_t max_count, a.get_or<py::U64>(3, 100));
    PyObject* init_partition = a[4].get();
    VKO_TRY(GraphRef g, synced_graph(obj.get()));
    if (!g.is_directed()) return shortest_paths::undirected_not_implemented();
    if (g.is_multigraph()) return bridge::multigraph_not_implemented();
    EdgeList included, excluded;
    // An absent argument and None both leave the two lists empty, which means no constraints.
    if (init_partition && init_partition != Py_None) {
      if (!PyTuple_Check(init_partition)) return error_to_py(ErrorKind::type, py::not_an_instance(init_partition, "tuple"));
      if (PyTuple_Size(init_partition) != 2)
        return error_to_py(ErrorKind::type, "init_partition must be a 2-tuple of (included_edges, excluded_edges)");
      VKO_TRY(included, extract_partition_edges(PyTuple_GetItem(init_partition, 0)));
      VKO_TRY(excluded, extract_partition_edges(PyTuple_GetItem(init_partition, 1)));
    }
    const vko_classes::digraph::DiGraph& store = *g.digraph_store();
    va::ArborescenceListing listing = released([&] {
      return va::arborescence_iterator_ordered_with_partition(store, weight, minimum, max_count, included, excluded);
    });
    if (listing.error) return error_to_py(ErrorKind::general, *listing.error);
    // An empty listing is an error only if a result could be expected. With max_count 0, or with
    // at most one node, the caller gets an iterator that ends at once.
    if (listing.arborescences.empty() && max_count > 0 && store.node_count() > 1)
      return error_to_py(ErrorKind::general, minimum ? "No minimum spanning arborescence in G."
                                            : "No maximum spanning arborescence in G.");
    ArborescenceIteratorAccel out;
    out.listing = std::move(listing);
    // The iterator keeps its own reference to the graph, because next_slot needs it long after the
    // call's arguments are gone.
    out.source_graph = py::Owned::borrow(obj.get());
    return out;
  }

  static py::PyResult iter_slot(py::Self<ArborescenceIteratorAccel> self) { return self.owned(); }

  static py::PyResult next_slot(py::Self<ArborescenceIteratorAccel> self) {
    // An empty result with no exception set is how an iterator slot tells Python that it is
    // exhausted.
    if (self->next_index >= self->listing.arborescences.size()) return py::Owned();
    // The index moves on before the conversion, so if building this graph raises, the following
    // call continues with the next arborescence instead of repeating the failure.
    const std::size_t at = self->next_index++;
    VKO_TRY(GraphRef g, bridge::extract_graph(self->source_graph.get()));
    return arborescence_to_pydigraph(g, self->listing.names, self->listing.arborescences[at]);
  }

  // Reports the held graph to Python's cycle collector, which can then find a cycle running
  // through the iterator and break it with clear.
  int traverse(visitproc visit, void* arg) {
    Py_VISIT(source_graph.get());
    return 0;
  }
  void clear() { source_graph = py::Owned(); }

  static void describe(py::ClassBuilder<ArborescenceIteratorAccel>& c) {
    c.name("quorbel_plexanth._vko.arborescence_iterator_accel")
        .flags(py::ThreadBound)
        .constructor<&ArborescenceIteratorAccel::create>(
            "arborescence_iterator_accel(g, weight=\"weight\", minimum=True, max_count=100, init_partition=None)")
        .iter<&ArborescenceIteratorAccel::iter_slot>()
        .next<&ArborescenceIteratorAccel::next_slot>();
  }
};

}  // namespace

PyTypeObject* arborescence_iterator_type() { return py::Class<ArborescenceIteratorAccel>::type(); }

}  // namespace _vko::algorithms::spanning
