// The named and classic graph functions.
#include "python/generators/classic.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "generators/classic.hpp"
#include "python/algorithms/operators/direct_build.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/registry.hpp"

namespace _vko::generators {

namespace {

namespace gc = vko_generators::classic;
using Counts = py::SequenceOf<py::U64>;
using U64 = std::uint64_t;

// Takes the variant by value so that the graph inside can be moved on into the Python object. The
// interpreter lock must be held here, since both outcomes create Python objects; the callers
// therefore pass in what bridge::released has already returned.
py::PyResult built_to_py(gc::Built built) {
  // The error alternative is tested first, so the std::get below finds a graph and does not throw.
  if (auto* e = std::get_if<vko_runtime::Error>(&built)) return error_to_py(*e);
  return bridge::accel_graph_to_py_standalone(std::move(std::get<vko_classes::Graph>(built)));
}

// The builders with str nodes store them under their str keys from the
// start (wrapped as built, the names would be renamed and the store filled
// again); their int-node forms (one axis, 1-subsets) come as any other.
py::PyResult str_named_to_py(gc::Built built) {
  // The pointer is null when the builder refused, so a refusal skips the naming test and reaches
  // built_to_py, which raises it. g points into built, and just one of the two returns below moves
  // the graph out, so the store is not used after the move.
  auto* g = std::get_if<vko_classes::Graph>(&built);
  // The order of the tests matters: g is null for an error, and node 0 exists only when the count
  // is above zero. Node 0 stands for the whole graph, which relies on a builder naming all its
  // nodes in one way. A first name such as "str:0,0" takes the str path, while "0" falls through.
  if (g && g->node_count() > 0 && g->node_name(0).starts_with("str:"))
    return algorithms::operators::str_named_result<PyGraph>(std::move(*g));
  // Errors, graphs without nodes and graphs whose first name lacks the prefix end here.
  return built_to_py(std::move(built));
}

// For builders that take a naming function as their third parameter. Build is a template argument,
// so each builder gets its own function for the registration table, with no state to carry.
template <gc::Built (*Build)(U64, U64, gc::NameKey)>
py::PyResult two_counts_str_named(py::Args& a) {
  // Both conversions touch Python objects and so come before the lock is released. A failed one
  // returns at once: when both arguments are bad, the error of the first is raised and nothing is
  // built.
  VKO_TRY(U64 first, a.get<py::U64>(0));
  VKO_TRY(U64 second, a.get<py::U64>(1));
  // The builder calls str_key while the lock is released, so str_key must not touch Python
  // objects. The captured references stay valid because released returns the result before this
  // frame ends.
  return str_named_to_py(bridge::released([&] { return Build(first, second, &algorithms::operators::str_key); }));
}

template <vko_classes::Graph (*Build)()>
py::PyResult named(py::Args&) {
  // These builders return a bare graph and cannot report a refusal. Wrapping it in gc::Built lets
  // them share built_to_py, whose error branch is then not taken.
  return built_to_py(bridge::released([] { return gc::Built(Build()); }));
}

template <gc::Built (*Build)(U64)>
py::PyResult one_count(py::Args& a) {
  VKO_TRY(U64 n, a.get<py::U64>(0));
  return built_to_py(bridge::released([&] { return Build(n); }));
}

// The counts reach Build by position and have the same type, so a swapped order would compile
// unnoticed. windmill_graph(k, n) takes the clique size first: (4, 3) asks for three 4-cliques
// sharing node 0, which makes 1 + 3 * 3 = 10 nodes.
template <gc::Built (*Build)(U64, U64)>
py::PyResult two_counts(py::Args& a) {
  VKO_TRY(U64 first, a.get<py::U64>(0));
  VKO_TRY(U64 second, a.get<py::U64>(1));
  return built_to_py(bridge::released([&] { return Build(first, second); }));
}

template <gc::Built (*Build)(std::span<const U64>)>
py::PyResult count_list(py::Args& a) {
  // The sequence is copied into native integers while the lock is held, so another thread changing
  // the Python list during the build has no effect on it.
  VKO_TRY(std::vector<U64> counts, a.get<Counts>(0));
  // Build sees the vector through a span, which owns nothing; counts lives in this frame until the
  // build has returned.
  return built_to_py(bridge::released([&] { return Build(counts); }));
}

py::PyResult grid_graph(py::Args& a) {
  VKO_TRY(std::vector<U64> dim, a.get<Counts>(0));
  // A dim of [2, 3] has two axes and gives str names, which str_named_to_py keeps as they are. A
  // dim of [5] has one axis and gives int nodes, which take the built_to_py route.
  return str_named_to_py(bridge::released([&] { return gc::grid_graph(dim, &algorithms::operators::str_key); }));
}

py::PyResult circulant_graph(py::Args& a) {
  VKO_TRY(U64 n, a.get<py::U64>(0));
  // Offsets are read as unsigned, so a negative one fails in the conversion instead of counting as
  // a step backwards.
  VKO_TRY(std::vector<U64> offsets, a.get<Counts>(1));
  return built_to_py(bridge::released([&] { return gc::circulant_graph(n, offsets); }));
}

py::PyResult sudoku_graph(py::Args& a) {
  // The fallback must agree with the "n=3" written in the signature text in register_classic. With
  // 3 the grid is 9 x 9, so the graph has 81 nodes.
  VKO_TRY(U64 n, a.get_or<py::U64>(0, 3));
  return built_to_py(bridge::released([&] { return gc::sudoku_graph(n); }));
}

}  // namespace

py::Status register_classic(PyObject* module) {
    // The adapter has to fit the builder's signature: a builder with a naming parameter does not
    // compile with two_counts and needs two_counts_str_named.
    return py::add_entries(module, {
        py::fn<&named<&gc::null_graph>>("null_graph()", "The graph without nodes."),
        py::fn<&named<&gc::trivial_graph>>("trivial_graph()", "The graph of the single node 0."),
        py::fn<&named<&gc::diamond_graph>>("diamond_graph()", "The diamond graph (4 nodes)."),
        py::fn<&named<&gc::tetrahedral_graph>>("tetrahedral_graph()", "The tetrahedral graph (4 nodes)."),
        py::fn<&named<&gc::bull_graph>>("bull_graph()", "The bull graph (5 nodes)."),
        py::fn<&named<&gc::house_graph>>("house_graph()", "The house graph (5 nodes)."),
        py::fn<&named<&gc::house_x_graph>>("house_x_graph()", "The house graph with a cross (5 nodes)."),
        py::fn<&named<&gc::octahedral_graph>>("octahedral_graph()", "The octahedral graph (6 nodes)."),
        py::fn<&named<&gc::cubical_graph>>("cubical_graph()", "The cubical graph (8 nodes)."),
        py::fn<&named<&gc::sedgewick_maze_graph>>("sedgewick_maze_graph()", "Sedgewick's maze graph (8 nodes)."),
        py::fn<&named<&gc::petersen_graph>>("petersen_graph()", "The Petersen graph (10 nodes)."),
        py::fn<&named<&gc::krackhardt_kite_graph>>("krackhardt_kite_graph()", "Krackhardt's kite (10 nodes)."),
        py::fn<&named<&gc::frucht_graph>>("frucht_graph()", "The Frucht graph (12 nodes)."),
        py::fn<&named<&gc::chvatal_graph>>("chvatal_graph()", "The Chvatal graph (12 nodes)."),
        py::fn<&named<&gc::icosahedral_graph>>("icosahedral_graph()", "The icosahedral graph (12 nodes)."),
        py::fn<&named<&gc::truncated_tetrahedron_graph>>("truncated_tetrahedron_graph()",
                                                          "The truncated tetrahedron graph (12 nodes)."),
        py::fn<&named<&gc::heawood_graph>>("heawood_graph()", "The Heawood graph (14 nodes)."),
        py::fn<&named<&gc::moebius_kantor_graph>>("moebius_kantor_graph()", "The Moebius-Kantor graph (16 nodes)."),
        py::fn<&named<&gc::pappus_graph>>("pappus_graph()", "The Pappus graph (18 nodes)."),
        py::fn<&named<&gc::dodecahedral_graph>>("dodecahedral_graph()", "The dodecahedral graph (20 nodes)."),
        py::fn<&named<&gc::desargues_graph>>("desargues_graph()", "The Desargues graph (20 nodes)."),
        py::fn<&named<&gc::truncated_cube_graph>>("truncated_cube_graph()", "The truncated cube graph (24 nodes)."),
        py::fn<&named<&gc::tutte_graph>>("tutte_graph()", "The Tutte graph (46 nodes)."),
        py::fn<&named<&gc::hoffman_singleton_graph>>("hoffman_singleton_graph()",
                                                      "The Hoffman-Singleton graph (50 nodes)."),
        py::fn<&one_count<&gc::paley_graph>>("paley_graph(q)", "Paley graph on 0 .. q-1 (forward square differences)."),
        py::fn<&one_count<&gc::wheel_graph>>("wheel_graph(n)", "Wheel on n nodes: hub 0 and the rim 1 .. n-1."),
        py::fn<&one_count<&gc::ladder_graph>>("ladder_graph(n)", "Ladder of n rungs."),
        py::fn<&one_count<&gc::hypercube_graph>>("hypercube_graph(n)", "The n-dimensional hypercube on 0 .. 2^n-1."),
        py::fn<&one_count<&gc::chordal_cycle_graph>>("chordal_cycle_graph(n)", "Cycle on n nodes with the chords i - i+2."),
        py::fn<&one_count<&gc::circular_ladder_graph>>("circular_ladder_graph(n)", "Circular ladder of n rungs."),
        py::fn<&one_count<&gc::dorogovtsev_goltsev_mendes_graph>>("dorogovtsev_goltsev_mendes_graph(n)",
                                                                   "Dorogovtsev-Goltsev-Mendes graph of n generations."),
        py::fn<&one_count<&gc::binomial_tree>>("binomial_tree(n)", "Binomial tree of order n."),
        py::fn<&sudoku_graph>("sudoku_graph(n=3)", "Sudoku graph of the n^2 x n^2 grid."),
        py::fn<&two_counts<&gc::turan_graph>>("turan_graph(n, r)", "Turan graph: n nodes in r residue classes."),
        py::fn<&two_counts_str_named<&gc::kneser_graph>>("kneser_graph(n, k)",
                                                         "Kneser graph of the k-subsets of 0 .. n-1."),
        py::fn<&two_counts<&gc::barbell_graph>>("barbell_graph(n1, n2)", "Two n1-cliques joined by a path of n2 nodes."),
        py::fn<&two_counts<&gc::tadpole_graph>>("tadpole_graph(m, n)", "An m-cycle with a tail of n nodes."),
        py::fn<&two_counts<&gc::lollipop_graph>>("lollipop_graph(m, n)", "An m-clique with a tail of n nodes."),
        py::fn<&two_counts<&gc::windmill_graph>>("windmill_graph(k, n)", "n k-cliques sharing the hub 0."),
        py::fn<&two_counts_str_named<&gc::ring_of_cliques>>("ring_of_cliques(num_cliques, clique_size)",
                                                            "A ring of cliques, nodes named clique_member."),
        py::fn<&two_counts<&gc::complete_bipartite_graph>>("complete_bipartite_graph(n1, n2)",
                                                           "Complete bipartite graph of parts n1 and n2."),
        py::fn<&two_counts<&gc::generalized_petersen_graph>>("generalized_petersen_graph(n, k)",
                                                             "Generalized Petersen graph G(n, k)."),
        py::fn<&two_counts<&gc::balanced_tree>>("balanced_tree(r, h)", "Balanced r-ary tree of height h."),
        py::fn<&two_counts<&gc::full_rary_tree>>("full_rary_tree(r, n)", "Full r-ary tree on n nodes."),
        py::fn<&two_counts_str_named<&gc::grid_2d_graph>>("grid_2d_graph(m, n)",
                                                          "Grid of m rows and n columns, nodes named i,j."),
        py::fn<&grid_graph>("grid_graph(dim)", "Grid with the side lengths dim."),
        py::fn<&circulant_graph>("circulant_graph(n, offsets)", "Circulant graph on 0 .. n-1 by the offsets."),
        py::fn<&count_list<&gc::complete_multipartite_graph>>("complete_multipartite_graph(block_sizes)",
                                                              "Complete multipartite graph of the block sizes."),
    });
}

}  // namespace _vko::generators
