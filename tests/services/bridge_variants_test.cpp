// The bridge's DiGraph, MultiGraph and MultiDiGraph variants, reached through
// stand-in classes that fill only the class-table hooks over a core store:
// what a graph class registered later gets without further bridge work.
#include <map>

#include "py_fixture.hpp"
#include "python/algorithms/basic/register.hpp"
#include "python/algorithms/components/register.hpp"
#include "python/algorithms/dag/register.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/register.hpp"
#include "python/lib/node_key.hpp"

namespace {

using vko_test::eval;
using vko_test::exec;
using vko_test::Obj;
namespace vc = vko_classes;

// These overloads give the three store types one spelling, so Fake<S> can add nodes and edges
// without knowing which S it holds. A node is added with an empty attribute map, and whatever the
// store returns is dropped.
void add_node(vc::digraph::DiGraph& s, std::string_view k) { s.add_node_with_attrs(k, {}); }
void add_node(vc::MultiGraph& s, std::string_view k) { s.add_node_with_attrs(k, {}); }
void add_node(vc::digraph::MultiDiGraph& s, std::string_view k) { s.add_node_with_attrs(k, {}); }
// The result is cut down to a bool because add_items needs to know only whether the store took the
// edge; the store's own error does not reach the caller.
bool add_edge(vc::digraph::DiGraph& s, std::string_view u, std::string_view v, vko_runtime::AttrMap a) {
  return s.add_edge_with_attrs(u, v, std::move(a)).ok();
}
// The multigraph stores take one more argument, between the endpoints and the attributes. It is
// passed as std::nullopt, so the caller picks no value for it, and repeating (u, v) adds a
// parallel edge.
bool add_edge(vc::MultiGraph& s, std::string_view u, std::string_view v, vko_runtime::AttrMap a) {
  return s.add_edge_impl(u, v, std::nullopt, std::move(a)).ok();
}
bool add_edge(vc::digraph::MultiDiGraph& s, std::string_view u, std::string_view v, vko_runtime::AttrMap a) {
  return s.add_edge_impl(u, v, std::nullopt, std::move(a)).ok();
}

// A graph over store S: Fake(items) with items (node,) or (u, v) or (u, v, w);
// add(items) is its one mutating method.
template <class S>
struct Fake {
  // The store hook hands out the address of this member, so it must live as long as the Python
  // object that wraps the Fake.
  S store{vko_runtime::CompatibilityMode::strict};
  // Maps a node's key string to the Python object it was first added as. std::less<> lets the
  // node_key hook search with a string_view without building a std::string.
  std::map<std::string, py::Owned, std::less<>> display;
  // Starts out null. The projection_cache hook exposes its address, so the bridge can fill it in
  // place; ProjectionsAreCachedUntilTheStoreChanges then reads it from here.
  std::shared_ptr<_vko::ProjectionCache> cache;

  // Shared by the constructor and add(). Items are applied one by one as they are read, so those
  // before a failing item are already in the store when the error is returned.
  static py::Status add_items(Fake& f, PyObject* items) {
    VKO_TRY(py::Owned it, py::take(PyObject_GetIter(items)));
    // PyIter_Next returns null both at the end and on an error, which is why PyErr_Occurred is
    // asked after the loop.
    while (PyObject* raw = PyIter_Next(it.get())) {
      // PyIter_Next hands over a new reference. Owning it here keeps the tuple alive, and with it
      // the borrowed node pointers taken from it, until this item is done.
      py::Owned item = py::Owned::steal(raw);
      const Py_ssize_t n = PyTuple_Size(item.get());
      std::string keys[2];
      // Stops after two elements so that the weight of a (u, v, w) item is never registered as a
      // node. For a (node,) item keys[1] stays empty and is not used.
      for (Py_ssize_t k = 0; k < n && k < 2; ++k) {
        PyObject* node = PyTuple_GetItem(item.get(), k);
        auto key = _vko::node_key_to_string(node);
        if (!key) return py::Error::raised();
        // try_emplace keeps the object already stored when the key repeats, so the first object
        // seen for a node remains its display object. PyTuple_GetItem returns a borrowed
        // reference, hence borrow and not steal.
        f.display.try_emplace(*key, py::Owned::borrow(node));
        keys[k] = *key;
      }
      if (n == 1) {
        add_node(f.store, keys[0]);
        continue;
      }
      vko_runtime::AttrMap attrs;
      // The third element is stored as a float under "w", the name the tests pass as the weight
      // attribute. ('a', 'b', 2.0) gives {w: 2.0}, while ('a', 'b') gives an edge with no
      // attributes at all.
      if (n == 3) attrs.emplace("w", vko_runtime::RoveVazir(PyFloat_AsDouble(PyTuple_GetItem(item.get(), 2))));
      // A store that rejects the edge surfaces in Python as RuntimeError('refused').
      if (!add_edge(f.store, keys[0], keys[1], std::move(attrs))) return py::Error::runtime_error("refused");
    }
    if (PyErr_Occurred()) return py::Error::raised();
    return py::success;
  }
  // The items argument is optional: without it the graph is empty, which the null graph cases rely
  // on. The finished Fake is returned by value, so nothing may keep its address before this point.
  static py::Result<Fake> create(py::Args& a) {
    Fake f;
    if (a.has(0)) VKO_CHECK(add_items(f, a[0].get()));
    return f;
  }
  static py::PyResult add(py::Self<Fake> self, py::Args& a) {
    VKO_CHECK(add_items(*self, a[0].get()));
    return py::none();
  }
  // add is declared with an exclusive borrow. That is what makes it fail with 'Already borrowed'
  // while an extracted graph still holds the object, as ExtractionRefusesBorrowedAndForeignObjects
  // checks.
  static void describe(py::ClassBuilder<Fake>& c) {
    c.name(name()).template constructor<&Fake::create>("Fake(items=None)").template method<&Fake::add, py::Borrow::Exclusive>(
        "add($self, items)");
  }
  static const char* name() {
    if constexpr (std::is_same_v<S, vc::digraph::DiGraph>) return "bridge_test.FakeDiGraph";
    else if constexpr (std::is_same_v<S, vc::MultiGraph>) return "bridge_test.FakeMultiGraph";
    else return "bridge_test.FakeMultiDiGraph";
  }

  // Fills four hooks and leaves the others at their defaults. The lambdas capture nothing and find
  // their Fake through the self argument, so one hook table serves every instance of the class.
  static _vko::GraphClassHooks hooks() {
    _vko::GraphClassHooks h;
    h.type = py::Class<Fake>::type();
    // The store's type is erased here. The kind used at registration has to match S, since the
    // pointer itself says nothing about which store it leads to.
    h.store = [](PyObject* self) -> const void* { return &py::value_of<Fake>(self).store; };
    // Returns the address of the shared_ptr member rather than a copy, so a cache created through
    // it stays with the object.
    h.projection_cache = [](PyObject* self) { return &py::value_of<Fake>(self).cache; };
    // The returned object is borrowed from display, which keeps owning it. An unknown key gives
    // nullptr without setting a Python exception.
    h.node_key = [](PyObject* self, std::string_view key) -> PyObject* {
      auto& d = py::value_of<Fake>(self).display;
      auto it = d.find(key);
      return it == d.end() ? nullptr : it->second.get();
    };
    return h;
  }
};

using FakeDi = Fake<vc::digraph::DiGraph>;
using FakeMulti = Fake<vc::MultiGraph>;
using FakeMultiDi = Fake<vc::digraph::MultiDiGraph>;

// Runs `code`; a failure reports the failing line.
void run(const std::string& code) {
  // The snippet travels as a global string instead of being pasted into the wrapper, so its quotes
  // and line breaks need no escaping. The dict takes its own reference, so the temporary may go at
  // the end of the statement.
  PyDict_SetItemString(vko_test::globals(), "_code", Obj(PyUnicode_FromString(code.c_str())).get());
  // The inner exec runs in the shared globals, so names bound by a snippet outlive it: raises() is
  // defined once per SetUp and used by later snippets, and eval("md") can fetch a graph
  // afterwards. Only the last three traceback entries are kept, and "from None" drops the chained
  // original.
  exec(R"(
import traceback as _tb
try:
    exec(_code, globals())
except Exception as _e:
    raise AssertionError(''.join(_tb.format_exception(_e)[-3:])) from None
)");
}

class BridgeVariants : public ::testing::Test {
 protected:
  // The exception package comes first, as the snippets import their exception types from it. The
  // registrations must be repeated for each test since TearDown wipes them.
  void SetUp() override {
    vko_test::ensure_exception_package();
    _vko::register_graph_class(_vko::GraphClassKind::DiGraph, FakeDi::hooks());
    _vko::register_graph_class(_vko::GraphClassKind::MultiGraph, FakeMulti::hooks());
    _vko::register_graph_class(_vko::GraphClassKind::MultiDiGraph, FakeMultiDi::hooks());
    // Built once, by the first test to get here, and reused afterwards. EXPECT_TRUE is used
    // because the ASSERT macros return void and cannot stand in a lambda that returns an Obj.
    static Obj module = [] {
      Obj m(PyModule_New("bridge_fns"));
      EXPECT_TRUE(_vko::algorithms::basic::register_basic(m.get()).ok());
      EXPECT_TRUE(_vko::algorithms::dag::register_dag(m.get()).ok());
      EXPECT_TRUE(_vko::bridge::register_bridge(m.get()).ok());
      EXPECT_TRUE(_vko::algorithms::components::register_components(m.get()).ok());
      return m;
    }();
    PyDict_SetItemString(vko_test::globals(), "fns", module.get());
    // raises(exc, text, f, *args): f(*args) raises exactly exc with that text.
    run(R"(
def raises(exc, text, f, *args):
    try:
        f(*args)
    except exc as e:
        assert str(e) == text, (str(e), text)
    else:
        raise AssertionError('no %s' % exc.__name__)
)");
    // Binds the short names the snippets use. They differ from the types' own names, such as
    // bridge_test.FakeDiGraph.
    for (auto [name, type] : {std::pair{"DiGraph", py::Class<FakeDi>::type()},
                              std::pair{"MultiGraph", py::Class<FakeMulti>::type()},
                              std::pair{"MultiDiGraph", py::Class<FakeMultiDi>::type()}})
      PyDict_SetItemString(vko_test::globals(), name, reinterpret_cast<PyObject*>(type));
  }
  void TearDown() override {
    for (auto kind : {_vko::GraphClassKind::DiGraph, _vko::GraphClassKind::MultiGraph,
                      _vko::GraphClassKind::MultiDiGraph})
      _vko::register_graph_class(kind, _vko::GraphClassHooks{});
  }
};

// Checks which view of the graph each function works on. For mg, three parallel a-b edges and a
// lone c make one simple edge among three nodes, so the density is 2*1 / (3*2) = 2/6. For md, the
// six arcs make four distinct ordered pairs, ab, ba, aa and bb, over 2*1 possible ones, hence 4/2;
// the self-loop count keeps all parallel loops and gives 3.
TEST_F(BridgeVariants, BasicFunctionsAnswerForEveryClass) {
  // Where parallel edges disagree, is_weighted goes by the first one added: (2.0, none) counts as
  // weighted and (none, 2.0) does not. None is an answer distinct from False, so those cases are
  // compared with "is". to_dict_of_lists_accel lists the single arc a to b from both ends, while
  // non_edges on the same graph still reports (b, a) as absent.
  run(R"(
from plexanth.exception import PlexanthError, PlexanthNotImplemented

# MultiGraph: parallel edges count once, loops once in the projection, every key in its own count.
mg = MultiGraph([('a', 'b'), ('a', 'b'), ('a', 'b'), ('c',)])
assert fns.density(mg) == 2.0 / 6.0
assert fns.density(MultiGraph([('a', 'b'), ('a', 'b'), ('a', 'b')])) == 1.0
assert fns.isolates(mg) == ['c'] and fns.number_of_isolates(mg) == 1
assert fns.is_isolate(mg, 'c') and not fns.is_isolate(mg, 'a')
assert fns.non_edges(mg) == [('a', 'c'), ('b', 'c')]
assert fns.non_neighbors(mg, 'a') == ['c']
assert fns.common_neighbors(mg, 'a', 'a') == ['b']
loops = MultiGraph([('a', 'a'), ('a', 'a'), ('b',)])
assert fns.nodes_with_selfloops_accel(loops) == ['a'] and fns.number_of_selfloops_accel(loops) == 1
assert fns.selfloop_edges_accel(loops) == [('a', 'a')]
assert fns.multigraph_number_of_selfloops_accel(loops) == 2
assert fns.is_bipartite(mg) and fns.bipartite_sets(mg) == (['a', 'c'], ['b'])
raises(PlexanthError, 'requires DiGraph', fns.all_neighbors_directed_accel, mg, 'a')
raises(PlexanthNotImplemented, 'is_tournament is not defined for undirected graphs.', fns.is_tournament, mg)
assert fns.greedy_tsp_native(MultiGraph([('a', 'b'), ('b', 'c'), ('a', 'c')])) is None

# DiGraph: the undirected view merges reciprocal arcs.
d = DiGraph([('a', 'b'), ('b', 'a')])
assert fns.density(d) == 1.0 and fns.is_bipartite(d)
assert not fns.is_bipartite(DiGraph([('a', 'b'), ('b', 'c'), ('c', 'a')]))
assert fns.non_edges(DiGraph([('a', 'b')])) == [('b', 'a')]
assert fns.all_neighbors_directed_accel(DiGraph([('a', 'b'), ('b', 'c'), ('c', 'b')]), 'b') == ['a', 'c']
assert fns.all_neighbors_directed_accel(d, 'zz') == []
assert fns.is_tournament(DiGraph([('a', 'b'), ('b', 'c'), ('a', 'c')]))
assert not fns.is_tournament(d)
assert fns.isolates(DiGraph([('a', 'b'), ('c',)])) == ['c']
assert fns.nodes_with_selfloops_accel(DiGraph([('b', 'b'), ('a', 'c')])) == ['b']
raises(PlexanthNotImplemented, 'not implemented for directed type', fns.non_neighbors, d, 'a')
raises(PlexanthNotImplemented, 'not implemented for directed type', fns.common_neighbors, d, 'a', 'b')
raises(PlexanthNotImplemented, 'not implemented for non-multigraph type', fns.multigraph_number_of_selfloops_accel, d)
assert fns.to_dict_of_lists_accel(DiGraph([('a', 'b')])) == {'a': ['b'], 'b': ['a']}
assert fns.graph_info_accel(DiGraph([('a', 'b'), ('b', 'c'), ('c',)])).endswith(
    'Average in degree: 0.6667\nAverage out degree: 0.6667')
raises(PlexanthNotImplemented, 'not implemented for directed type', fns.is_weighted, d)

# MultiDiGraph: the directed projection keeps ordered pairs apart.
md = MultiDiGraph([('a', 'b'), ('a', 'b'), ('b', 'a'), ('a', 'a'), ('a', 'a'), ('b', 'b')])
assert fns.density(md) == 4 / 2
assert fns.multigraph_number_of_selfloops_accel(md) == 3
assert fns.non_edges(MultiDiGraph([('a', 'b'), ('a', 'b'), ('c',)])) == [('a', 'c'), ('b', 'a'), ('b', 'c'), ('c', 'a'), ('c', 'b')]
raises(PlexanthNotImplemented, 'is_tournament is not defined for multigraphs.', fns.is_tournament, md)
assert fns.graph_info_accel(MultiGraph([('a', 'b'), ('a', 'b')])).splitlines()[2] == 'Number of edges: 1'
assert fns.is_weighted(MultiGraph([('a', 'b', 2.0), ('a', 'b')]), 'w')
assert not fns.is_weighted(MultiGraph([('a', 'b'), ('a', 'b', 2.0)]), 'w')
r = fns.graph_has_nonfinite_edge_weight_multigraph(md, 'w')
assert r is False, r
assert fns.graph_has_nonnumeric_edge_weight(md, 'w') is None
)");
}

// Result order is part of what is checked, so lists are compared without sorting. In cyc the
// component {d} comes before the cycle {a, b, c} that leads into it. condensation numbers the
// cycle 0 and d 1, whereas condensation_pz_ordered numbers them the other way round.
TEST_F(BridgeVariants, ComponentFunctionsAnswerForTheMultigraphClasses) {
  // The nodes 2 and 10 tell node order from text order, in which 10 would come before 2. cyc is
  // not aperiodic because its only cycle has length 3, and d is its one attracting component
  // because no arc leaves it. The loop over function names checks the exception type alone, not
  // its text.
  run(R"(
from plexanth.exception import PlexanthNotImplemented, PlexanthPointlessConcept, NodeNotFound

# MultiGraph: integer rows; parallel edges count once.
mg = MultiGraph([('a', 'b'), ('a', 'b'), ('c',)])
assert fns.connected_components(mg) == [{'a', 'b'}, {'c'}]
assert fns.number_connected_components(mg) == 2 and fns.is_connected(mg) is False
# The component of one node comes breadth-first (a Graph lists it in stack order).
sxy = MultiGraph([('s', 'x'), ('s', 'y'), ('x', 'w'), ('y', 'z')])
assert fns.node_connected_component(sxy, 's') == ['s', 'x', 'y', 'w', 'z']
raises(NodeNotFound, "Node 'q' is not in G", fns.node_connected_component, sxy, 'q')
raises(PlexanthPointlessConcept, 'Connectivity is undefined for the null graph.', fns.is_connected, MultiGraph())
assert fns.connected_components(MultiGraph()) == [] and fns.number_connected_components(MultiGraph()) == 0
# Biconnected nodes come in node order (a Graph sorts them by key).
tri = MultiGraph([(1, 2), (2, 10), (10, 1), (10, 1)])
assert fns.biconnected_components(tri) == [[1, 2, 10]] and fns.is_biconnected(tri)
assert fns.biconnected_component_edges(MultiGraph([('a', 'b'), ('b', 'c')])) == [[('b', 'c')], [('a', 'b')]]
assert fns.is_biconnected(MultiGraph([('a',)])) is False
path = MultiGraph([('a', 'b'), ('b', 'c'), ('b', 'c')])
assert fns.articulation_points(path) == ['b'] and fns.articulation_points(MultiGraph()) == []
# Two parallel edges that alone join two parts are one bridge.
assert fns.bridges(path) == [('a', 'b'), ('b', 'c')]
assert fns.local_bridges_accel(path) == [('a', 'b'), ('b', 'c')]
assert fns.chain_decomposition(MultiGraph([('a', 'b'), ('b', 'c'), ('c', 'a')])) == [[('a', 'c'), ('c', 'b'), ('b', 'a')]]
for name in ('weakly_connected_components', 'strongly_connected_components', 'condensation', 'is_aperiodic'):
    try:
        getattr(fns, name)(mg)
    except PlexanthNotImplemented:
        pass
    else:
        raise AssertionError(name)

# MultiDiGraph: compressed rows or the simple projection.
md = MultiDiGraph([('a', 'b'), ('c', 'a'), ('a', 'b')])
assert fns.weakly_connected_components(md) == [['a', 'b', 'c']]
assert fns.number_weakly_connected_components(md) == 1 and fns.is_weakly_connected(md)
raises(PlexanthPointlessConcept, 'Connectivity is undefined for the null graph.', fns.is_weakly_connected, MultiDiGraph())
cyc = MultiDiGraph([('a', 'b'), ('b', 'c'), ('c', 'a'), ('c', 'd'), ('c', 'd')])
assert fns.strongly_connected_components(cyc) == [{'d'}, {'a', 'b', 'c'}]
assert fns.kosaraju_strongly_connected_components(cyc) == [{'d'}, {'a', 'b', 'c'}]
assert fns.number_strongly_connected_components(cyc) == 2
assert fns.number_strongly_connected_components(MultiDiGraph()) == 0
assert fns.is_strongly_connected(cyc) is False
assert fns.is_strongly_connected(MultiDiGraph([('a', 'b'), ('b', 'a'), ('a', 'b')])) is True
assert fns.attracting_components(cyc) == [['d']] and fns.number_attracting_components(cyc) == 1
assert fns.is_attracting_component(cyc, ['d'])
assert fns.is_aperiodic(cyc) is False and fns.is_semiconnected(cyc) is True
assert fns.flow_hierarchy_accel(MultiDiGraph([('a', 'b'), ('a', 'b'), ('b', 'a')])) == 0.0
assert fns.condensation(cyc)[1] == {'a': 0, 'b': 0, 'c': 0, 'd': 1}
assert fns.condensation_pz_ordered(cyc).graph['mapping'] == {'d': 0, 'a': 1, 'b': 1, 'c': 1}
)");
}

// Pins the order of each sort. With nodes a, b, c and the arc a to b, the generations are [a, c]
// and [b], so topological_sort gives a, c, b, while all_topological_sorts_accel lists all three
// valid orders. The DiGraph case gives d, a, b, c; going by generations it would have been a, d,
// b, c, so the two classes must not be assumed to agree.
TEST_F(BridgeVariants, DagFunctionsAnswerForTheMultigraphClasses) {
  // With parallel weights 5.0 and 1.0 on a-b and 3.0 on a-c, the longest path is a, b with length
  // 5.0; when no attribute is named the length is 1, one edge. Swapping the insertion order shows
  // that the maximum counts and not the first or last edge. In chain, b blocks the only path from
  // a to c, so {b} separates them and the empty set does not.
  run(R"(
from plexanth.exception import HasACycle, PlexanthError

# MultiDiGraph: Kahn generations over the compressed rows, parallel edges once.
assert fns.topological_sort(MultiDiGraph([('a',), ('b',), ('c',), ('a', 'b')])) == ['a', 'c', 'b']
assert fns.topological_sort(MultiDiGraph([('a', 'b'), ('a', 'c')])) == ['a', 'b', 'c']
assert fns.topological_sort(MultiDiGraph([('a', 'b'), ('a', 'b')])) == ['a', 'b']
cyclic = MultiDiGraph([('a', 'b'), ('c', 'd'), ('d', 'c')])
raises(HasACycle, 'Graph contains a cycle, topological sort is not possible.', fns.topological_sort, cyclic)
assert not fns.is_directed_acyclic_graph(cyclic) and fns.is_directed_acyclic_graph(MultiDiGraph([('a', 'b')]))
par = MultiDiGraph([('a', 'b'), ('a', 'b')])
assert fns.lexicographic_topological_sort(par) == ['a', 'b']
assert fns.topological_generations(par) == [['a'], ['b']]
assert fns.all_topological_sorts_accel(MultiDiGraph([('a',), ('b',), ('c',), ('a', 'b'), ('a', 'b')])) == [
    ['a', 'b', 'c'], ['a', 'c', 'b'], ['c', 'a', 'b']]
assert fns.antichains(par) == [[], ['a'], ['b']]
# The heaviest parallel edge counts, in either insertion order.
for items in ([('a', 'b', 5.0), ('a', 'b', 1.0)], [('a', 'b', 1.0), ('a', 'b', 5.0)]):
    g = MultiDiGraph(items + [('a', 'c', 3.0)])
    assert fns.dag_longest_path(g, 'w') == ['a', 'b'] and fns.dag_longest_path_length(g, 'w') == 5.0
    assert fns.dag_longest_path_length(g) == 1
chain = MultiDiGraph([('a', 'b'), ('a', 'b'), ('b', 'c'), ('d',)])
assert fns.descendants(chain, 'a') == {'b', 'c'} and fns.ancestors(chain, 'c') == {'a', 'b'}
assert fns.descendants(chain, 'd') == set()
raises(PlexanthError, 'The node q is not in the digraph.', fns.ancestors, chain, 'q')
assert fns.has_path(chain, 'a', 'c') and not fns.has_path(chain, 'c', 'a')
assert fns.is_semiconnected(chain) is False and fns.is_semiconnected(par) is True
assert fns.immediate_dominators(chain, 'a') == {'a': 'a', 'b': 'a', 'c': 'b'}
assert fns.is_d_separator_accel(chain, ['a'], ['c'], ['b']) and not fns.is_d_separator_accel(chain, ['a'], ['c'], [])
assert fns.multidigraph_transitive_closure(chain) is None

di = DiGraph([('a', 'b'), ('b', 'c'), ('d', 'c')])
assert fns.descendants(di, 'a') == {'b', 'c'} and fns.ancestors(di, 'c') == {'a', 'b', 'd'}
assert fns.topological_sort(di) == ['d', 'a', 'b', 'c']

# MultiGraph: both reach questions give the rest of the component.
mg = MultiGraph([('a', 'b'), ('a', 'b'), ('b', 'c'), ('d',)])
assert fns.ancestors(mg, 'a') == fns.descendants(mg, 'a') == {'b', 'c'}
raises(PlexanthError, 'The node q is not in the graph.', fns.descendants, mg, 'q')
assert fns.has_path(mg, 'c', 'a') and not fns.has_path(mg, 'a', 'd')
raises(PlexanthError, 'Topological sort not defined on undirected graphs.', fns.topological_sort, mg)
assert fns.is_directed_acyclic_graph(mg) is False
)");
}

// Each graph is queried, changed through add() and queried again on the same object, so a
// projection kept past the change would give the old answer. The arc c to a closes a triangle and
// ends bipartiteness; the arc y to x lifts the density from 1/2 to 2/2.
TEST_F(BridgeVariants, ProjectionsAreCachedUntilTheStoreChanges) {
  run(R"(
md = MultiDiGraph([('a', 'b'), ('b', 'c')])
assert fns.is_bipartite(md) and fns.bipartite_sets(md) == (['a', 'c'], ['b'])
assert fns.bipartite_sets(md) == (['a', 'c'], ['b'])
md.add([('c', 'a')])
assert not fns.is_bipartite(md)
mg = MultiGraph([('a', 'b')])
assert fns.non_edges(mg) == []
mg.add([('c',)])
assert fns.non_edges(mg) == [('a', 'c'), ('b', 'c')]
d = DiGraph([('x', 'y')])
assert fns.density(d) == 0.5
d.add([('y', 'x')])
assert fns.density(d) == 1.0 and fns.non_edges(d) == []
)");
  // The cache holds the projections of the current revision.
  Obj md = eval("md");
  // Taken by reference from the object itself. The graph is still reachable because the snippet
  // ran in the shared globals.
  auto& cache = py::value_of<FakeMultiDi>(md.get()).cache;
  // Asserted rather than expected, since the next line dereferences the pointer.
  ASSERT_TRUE(cache);
  // Both forms are present, although the only query on md since its last change was is_bipartite.
  EXPECT_TRUE(cache->undirected && cache->directed);
  {
    // The extracted graph holds a borrow on md, so it is kept inside a block and let go before the
    // test ends.
    auto g = _vko::bridge::extract_graph(md.get());
    ASSERT_TRUE(g.ok());
    // Two requests must yield the very same projection, and it must be the one in the object's
    // cache: pointers are compared, so an equal but rebuilt projection would fail.
    auto first = g->undirected();
    auto again = g->undirected();
    ASSERT_TRUE(first.ok() && again.ok());
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ(first->get(), cache->undirected.get());
    // Counts include the arc added later: a to b, b to c and c to a. Each node then has one arc in
    // and one out, so every total degree is 2.
    EXPECT_EQ(g->graph_description(), "MultiDiGraph with 3 nodes and 3 edges");
    EXPECT_EQ(g->total_degree_sequence(), (std::vector<std::uint64_t>{2, 2, 2}));
  }
}

// Covers both directions of the borrow rule: an object being changed cannot be extracted, and an
// extracted object cannot be changed.
TEST_F(BridgeVariants, ExtractionRefusesBorrowedAndForeignObjects) {
  exec("mg = MultiGraph([('a', 'b')])");
  Obj mg = eval("mg");
  // Takes the exclusive borrow by hand, standing in for a mutation in progress.
  ASSERT_TRUE(py::header_of(mg.get()).borrow.try_exclusive());
  auto refused = _vko::bridge::extract_graph(mg.get());
  // Released before the result is checked: a failing ASSERT returns from the test at once and
  // would leave the object locked.
  py::header_of(mg.get()).borrow.release_exclusive();
  ASSERT_FALSE(refused.ok());
  // A borrowed graph is refused with the same text that names the accepted classes, so the message
  // alone does not tell a wrong type from a busy object.
  EXPECT_EQ(vko_test::error_after(std::move(refused).error()),
            "TypeError: expected Graph, DiGraph, MultiGraph, or MultiDiGraph");
  {
    // The borrow lasts as long as held does, which is why the attempted add sits in the same
    // block.
    auto held = _vko::bridge::extract_graph(mg.get());
    ASSERT_TRUE(held.ok());
    // A mutation while the bridge holds the graph is refused.
    exec(R"(
try:
    mg.add([('c',)])
except RuntimeError as e:
    assert 'Already borrowed' in str(e)
else:
    raise AssertionError('mutation went through')
)");
  }
  // The same add succeeds once held has gone out of scope.
  exec("mg.add([('c',)])\nassert fns.isolates(mg) == ['c']");
}

TEST_F(BridgeVariants, AttributeDictsComeFromTheStoreWithoutLiveDicts) {
  exec("md = MultiDiGraph([('u', 'v', 3.0), ('u', 'v', 4.0)])\nd = DiGraph([('v', 'u', 2.0)])");
  Obj md = eval("md"), d = eval("d");
  auto gm = _vko::bridge::extract_graph(md.get());
  auto gd = _vko::bridge::extract_graph(d.get());
  ASSERT_TRUE(gm.ok() && gd.ok());
  // Lookups take key strings, not Python objects: the node 'u' is "str:1:u". Of the two parallel
  // edges, the first one added answers, with 3.0 and not 4.0.
  auto first_key = gm->edge_attrs_for_directed("str:1:u", "str:1:v");
  ASSERT_TRUE(first_key.ok() && *first_key);
  Obj r(PyObject_Repr(first_key->get()));
  EXPECT_EQ(vko_test::text_of(r.get()), "{'w': 3.0}");
  // d holds only the arc v to u. The undirected lookup finds it from the other end, while the
  // directed one for the same pair below does not.
  auto reverse = gd->edge_attrs_for_undirected("str:1:u", "str:1:v");
  ASSERT_TRUE(reverse.ok() && *reverse);
  auto directed = gd->edge_attrs_for_directed("str:1:u", "str:1:v");
  // A missing edge is a successful result holding a null object, not an error, so both levels must
  // be checked before use.
  ASSERT_TRUE(directed.ok());
  EXPECT_FALSE(*directed);
}

}  // namespace
