// Graph: bipartite colouring and the complete / complete bipartite tests, in
// one pass over the store's index rows.
#include <vector>

#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/graph/graph_query_common.hpp"

namespace _vko {

namespace {

using namespace graph_query;

// Real colours are 0 and 1, so 2 can mark an unvisited node, and `1 - colour` is only taken of
// nodes that already have one.
constexpr std::uint8_t kUnset = 2;

// A weight name that may be None.
py::Result<std::optional<std::string_view>> weight_name(py::Args& a, std::size_t i) {
  if (a[i].is_none()) return std::optional<std::string_view>();
  return a.opt<py::Str>(i);
}

// Whether no edge carries the attribute `weight`, in the store or in a live
// edge dict. No weight name: every graph counts as unweighted.
py::Result<bool> unweighted(const PyGraph& g, const std::optional<std::string_view>& weight) {
  if (!weight) return true;
  vko_runtime::RoveVazir scratch;
  // The store is asked first because that runs no Python code; the live dicts still have to be
  // searched, as they may hold a key the store lacks.
  for (std::size_t i = 0; i < g.inner.edge_count(); ++i)
    if (g.inner.edge_attr_at(i, *weight, scratch)) return false;
  if (g.edge_py_attrs.empty()) return true;
  VKO_TRY(py::Owned name, new_str(*weight));
  // By index, each entry read afresh: a key's __eq__ may file dicts.
  for (std::size_t i = 0; i < g.edge_py_attrs.size(); ++i) {
    // An owned reference keeps this dict alive while the lookup below may run Python code that
    // drops it from the map.
    py::Owned d = g.edge_py_attrs.values_container()[i].second;
    // Three outcomes: negative for a raised exception, 0 for absent, 1 for present.
    int has = PyDict_Contains(d.get(), name.get());
    if (has < 0) return py::Error::raised();
    if (has) return false;
  }
  return true;
}

// Each component is coloured from its lowest index with an explicit stack, the start getting 1: a
// path 0-1-2 gives 1, 0, 1. Nodes without neighbours are left for a last loop and get 0, so they
// come last in the dict. A self-loop meets its own colour and is reported as not bipartite.
py::PyResult bipartite_color(py::Self<PyGraph> self, py::Args&) {
  PyGraph& g = *self;
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  const auto& adj = g.inner.adjacency();
  std::vector<std::uint8_t> colour(adj.size(), kUnset);
  std::vector<std::size_t> stack;
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  VKO_TRY(py::Owned zero, py::take(PyLong_FromLong(0)));
  VKO_TRY(py::Owned one, py::take(PyLong_FromLong(1)));
  // Writes the colour to both the index array, which steers the walk, and the result dict, so the
  // two can't drift apart.
  const auto set = [&](std::size_t i, std::uint8_t c) -> py::Status {
    colour[i] = c;
    PyObject* node = PyTuple_GetItem(nodes.get(), static_cast<Py_ssize_t>(i));
    if (!node) return py::Error::raised();
    return py::check(PyDict_SetItem(out.get(), node, c ? one.get() : zero.get()));
  };
  for (std::size_t s = 0; s < adj.size(); ++s) {
    if (colour[s] != kUnset || adj[s].empty()) continue;
    VKO_CHECK(set(s, 1));
    stack.push_back(s);
    while (!stack.empty()) {
      const std::size_t v = stack.back();
      stack.pop_back();
      const std::uint8_t c = static_cast<std::uint8_t>(1 - colour[v]);
      for (vko_classes::NodeIndex w : adj[v]) {
        if (colour[w] == kUnset) {
          VKO_CHECK(set(w, c));
          stack.push_back(w);
        } else if (colour[w] == colour[v]) {
          return bridge::not_bipartite();
        }
      }
    }
  }
  for (std::size_t i = 0; i < adj.size(); ++i)
    if (adj[i].empty()) VKO_CHECK(set(i, 0));
  return out;
}

// The tests run from cheap to dear: edge count, then degrees, then attributes. With 4 nodes that
// means 6 edges and degree 3 everywhere. An empty graph is answered false up front, although its
// zero edges would match the count.
py::PyResult is_complete_unweighted(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(auto weight, weight_name(a, 0));
  PyGraph& g = *self;
  const std::size_t n = g.inner.node_count();
  if (n == 0) return py::boolean(false);
  // The product is taken in 128 bits because n * (n - 1) can exceed 64 bits before it is halved.
  const unsigned __int128 want = static_cast<unsigned __int128>(n) * (n - 1) / 2;
  if (static_cast<unsigned __int128>(g.inner.edge_count()) != want) return py::boolean(false);
  for (std::size_t i = 0; i < n; ++i)
    if (g.inner.degree_by_index(i) != n - 1) return py::boolean(false);
  VKO_TRY(bool plain, unweighted(g, weight));
  return py::boolean(plain);
}

// Colours from node 0 alone, so the first size returned belongs to the part holding node 0. With
// parts of 2 and 3, the count must be 6 edges, and the degrees 3 in the first part and 2 in the
// second. Whatever fails gives None.
py::PyResult complete_bipartite_parts(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(auto weight, weight_name(a, 0));
  PyGraph& g = *self;
  const std::size_t n = g.inner.node_count();
  if (n < 2 || g.inner.edge_count() == 0) return py::none();
  const auto& adj = g.inner.adjacency();
  std::vector<std::uint8_t> colour(n, kUnset);
  std::vector<std::size_t> stack{0};
  colour[0] = 0;
  while (!stack.empty()) {
    const std::size_t v = stack.back();
    stack.pop_back();
    const std::uint8_t c = static_cast<std::uint8_t>(1 - colour[v]);
    for (vko_classes::NodeIndex w : adj[v]) {
      if (colour[w] == kUnset) {
        colour[w] = c;
        stack.push_back(w);
      } else if (colour[w] != c) {
        return py::none();
      }
    }
  }
  std::size_t k = 0;
  for (std::uint8_t c : colour) {
    // A node not reached from node 0 means the graph is disconnected, which rules out a complete
    // bipartite graph.
    if (c == kUnset) return py::none();
    if (c == 0) ++k;
  }
  if (k == 0 || k == n) return py::none();
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(n - k), &product) ||
      product != g.inner.edge_count())
    return py::none();
  for (std::size_t i = 0; i < n; ++i)
    if (g.inner.degree_by_index(i) != (colour[i] == 0 ? n - k : k)) return py::none();
  VKO_TRY(bool plain, unweighted(g, weight));
  if (!plain) return py::none();
  return py::take(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(k), static_cast<Py_ssize_t>(n - k)));
}

// Confirms part sizes found earlier without walking the rows. Sizes 2 and 3 need 5 nodes and 6
// edges, but that alone proves no structure: the caller must have established it at the very
// sequence numbers it passes.
py::PyResult complete_bipartite_certificate(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(auto weight, weight_name(a, 0));
  VKO_TRY(std::uint64_t nodes_seq, a.get<py::U64>(1));
  VKO_TRY(std::uint64_t edges_seq, a.get<py::U64>(2));
  VKO_TRY(std::uint64_t left, a.get<py::U64>(3));
  VKO_TRY(std::uint64_t right, a.get<py::U64>(4));
  PyGraph& g = *self;
  if (nodes_seq != g.nodes_seq || edges_seq != g.edges_seq) return py::none();
  if (left < 1 || right < 1) return py::none();
  std::uint64_t sum = 0, product = 0;
  if (__builtin_add_overflow(left, right, &sum) || sum != g.inner.node_count()) return py::none();
  if (__builtin_mul_overflow(left, right, &product) || product != g.inner.edge_count()) return py::none();
  // With a weight name, dirty edges could have gained that attribute without a change in the
  // counters, so the certificate is declined; without a name, attributes don't matter.
  if (weight && g.edges_dirty.load()) return py::none();
  return py::take(Py_BuildValue("(KK)", static_cast<unsigned long long>(left), static_cast<unsigned long long>(right)));
}

void describe_bipartite_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&bipartite_color>("_native_bipartite_color($self)")
      .method<&is_complete_unweighted>("_native_is_complete_unweighted_graph($self, weight)")
      .method<&complete_bipartite_parts>("_native_complete_bipartite_unweighted_parts($self, weight)")
      .method<&complete_bipartite_certificate>(
          "_native_complete_bipartite_certificate_parts($self, weight, nodes_seq, edges_seq, left_size, right_size)");
}

// The constant exists for its initialiser, which registers the methods during static
// initialisation.
const bool registered_graph_bipartite = add_graph_methods(&describe_bipartite_methods);

}  // namespace

}  // namespace _vko
