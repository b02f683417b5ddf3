// The int- and tuple-node lattices and Kneser graphs (see lattice.hpp).
#include "python/generators/lattice.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"
#include "classes/tuple_key.hpp"
#include "python/generators/int_objects.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/modes.hpp"

namespace _vko::generators {

using vko_classes::Graph;

namespace {

// The items of a node name these builders write: the decimal of an int, or
// the repr of a tuple of non-negative ints ("(1, 2)", "(3,)", "()"). False
// for a bare int.
bool name_items(std::string_view name, std::vector<std::uint64_t>& items) {
  items.clear();
  const char* p = name.data();
  const char* end = p + name.size();
  const bool tuple = p != end && *p == '(';
  if (tuple) ++p;
  while (p != end && *p != ')') {
    std::uint64_t v = 0;
    p = std::from_chars(p, end, v).ptr;
    items.push_back(v);
    while (p != end && (*p == ',' || *p == ' ')) ++p;
  }
  return tuple;
}

py::PyResult tuple_object(const std::vector<std::uint64_t>& items, IntObjects& ints) {
  VKO_TRY(py::Owned t, py::take(PyTuple_New(static_cast<Py_ssize_t>(items.size()))));
  for (std::size_t i = 0; i < items.size(); ++i) {
    VKO_TRY(py::Owned v, ints(items[i]));
    if (PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), v.release()) != 0) return py::Error::raised();
  }
  // A tuple of ints is in no reference cycle: leaving it to the collector
  // would only make each collection while the lattice is built walk every
  // tuple made so far (the collector drops such tuples on its first visit).
  PyObject_GC_UnTrack(t.get());
  return t;
}

// The row height of the hexagonal and triangular lattices, sqrt(3) / 2.
constexpr double kRowHeight = 0.8660254037844386;

using Position = std::pair<double, double> (*)(std::uint64_t i, std::uint64_t j);

// A new Graph around `store` (its policy and records kept) showing every
// node as the int or tuple of ints its name spells, under that name (the
// object's canonical key), the display map sized once. With `position`, each
// (i, j) node also gets the live dict {"pos": (x, y)}.
py::PyResult tuple_graph_to_py(Graph store, Position position = nullptr) {
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(store.runtime_policy()));
  out.inner = std::move(store);
  const Graph& s = out.inner;
  const std::size_t n = s.node_count();
  py::Owned pos_name;
  if (position) {
    VKO_TRY(pos_name, py::take(PyUnicode_InternFromString("pos")));
  }
  std::vector<std::uint64_t> items;
  IntObjects ints;
  // The names are the store's, so distinct: the objects go in as one batch.
  std::vector<std::string_view> names(n);
  std::vector<py::Owned> shown(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = s.node_name(i);
    names[i] = name;
    const bool tuple = name_items(name, items);
    VKO_TRY(shown[i], tuple ? tuple_object(items, ints) : ints(items.at(0)));
    if (position) {
      const auto [x, y] = position(items[0], items[1]);
      VKO_TRY(py::Owned xy, py::take(Py_BuildValue("(dd)", x, y)));
      VKO_TRY(py::Owned d, py::take(PyDict_New()));
      if (PyDict_SetItem(d.get(), pos_name.get(), xy.get()) != 0) return py::Error::raised();
      out.node_py_attrs.insert_or_assign(std::string(name), std::move(d));
    }
  }
  out.node_key_map.emplace_all(names, shown);
  return py::Class<PyGraph>::create(std::move(out));
}

// The lattice nodes "(i, j)", i < columns, j < rows, numbered in the order
// the first batch of edges meets them: column by column (index i * rows + j)
// or row by row (j * columns + i). That batch names every node, so the store
// takes the names in that order with the batch by index, as it would take the
// batch by names; the later batches go in by index.
class PairNodes {
 public:
  PairNodes(std::uint64_t columns, std::uint64_t rows, bool by_column)
      : columns_(columns), rows_(rows), by_column_(by_column) {}

  std::size_t operator()(std::uint64_t i, std::uint64_t j) const {
    return static_cast<std::size_t>(by_column_ ? i * rows_ + j : j * columns_ + i);
  }
  static std::string name(std::uint64_t i, std::uint64_t j) {
    std::string key;
    vko_classes::write_pair_key(key, i, j);
    return key;
  }
  // The names in node order.
  std::vector<std::string> names() const {
    std::vector<std::string> out(columns_ * rows_);
    for (std::uint64_t i = 0; i < columns_; ++i)
      for (std::uint64_t j = 0; j < rows_; ++j) vko_classes::write_pair_key(out[(*this)(i, j)], i, j);
    return out;
  }
  // The first batch, `edges` (i, j, k, l) for each edge (i, j)-(k, l), into
  // the empty store `g` with every node; nothing when the batch is empty.
  void first_batch(Graph& g, std::vector<vko_classes::IndexEdgeAttrs> edges) const {
    if (!edges.empty()) g.extend_fresh_index_edges_with_attrs_unrecorded(names(), std::move(edges));
  }
  vko_classes::IndexEdgeAttrs fresh_edge(std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t l) const {
    return {(*this)(i, j), (*this)(k, l), {}};
  }
  vko_classes::IndexPair edge(std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t l) const {
    return {static_cast<vko_classes::NodeIndex>((*this)(i, j)), static_cast<vko_classes::NodeIndex>((*this)(k, l))};
  }

 private:
  std::uint64_t columns_, rows_;
  bool by_column_;
};

// Refuses a lattice whose node count the store could never hold, before
// anything is allocated.
void require_lattice_size(std::uint64_t columns, std::uint64_t rows) {
  std::uint64_t nodes;
  if (__builtin_mul_overflow(columns, rows, &nodes) || nodes > (std::uint64_t{3} << 30)) throw std::bad_alloc();
}

}  // namespace

py::PyResult grid_graph_native(py::Args& a) {
  VKO_TRY(std::vector<std::uint64_t> dims, a.get<py::SequenceOf<py::U64>>(0));
  VKO_TRY(std::vector<bool> flags, a.get<py::SequenceOf<py::Bool>>(1));
  const auto periodic = std::make_unique<bool[]>(flags.size());
  for (std::size_t i = 0; i < flags.size(); ++i) periodic[i] = flags[i];
  const auto mode = resolved_compatibility_mode();
  auto built = py::without_gil(
      [&] { return Graph::grid_nd(mode, dims, std::span<const bool>(periodic.get(), flags.size())); });
  if (!built) return py::Error::value_error(built.error().message());
  return tuple_graph_to_py(std::move(built).value());
}

py::PyResult grid_2d_graph_simple(py::Args& a) {
  VKO_TRY(std::uint64_t m, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t n, a.get<py::U64>(1));
  const auto mode = resolved_compatibility_mode();
  return tuple_graph_to_py(py::without_gil([&] { return Graph::grid_2d(mode, m, n); }));
}

py::PyResult kneser_graph_native(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t k, a.get<py::U64>(1));
  const auto mode = resolved_compatibility_mode();
  return tuple_graph_to_py(py::without_gil([&] { return Graph::kneser(mode, n, k); }));
}

py::PyResult hexagonal_lattice_graph_simple(py::Args& a) {
  VKO_TRY(std::uint64_t m, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t n, a.get<py::U64>(1));
  VKO_TRY(bool with_positions, a.get_or<py::Bool>(2, false));
  // Node rows 0..M+1 (M = 2m), columns 0..n.
  if (m > (UINT64_MAX - 2) / 2 || n == UINT64_MAX) throw std::bad_alloc();
  const std::uint64_t rows = 2 * m + 2, columns = n + 1;
  require_lattice_size(columns, rows);
  const PairNodes node(columns, rows, true);
  const auto mode = resolved_compatibility_mode();
  Graph lattice = py::without_gil([&] {
    Graph g(mode);
    {
      std::vector<vko_classes::IndexEdgeAttrs> batch;
      batch.reserve(columns * (rows - 1));
      for (std::uint64_t i = 0; i < columns; ++i)
        for (std::uint64_t j = 0; j + 1 < rows; ++j) batch.push_back(node.fresh_edge(i, j, i, j + 1));
      node.first_batch(g, std::move(batch));
    }
    std::vector<vko_classes::IndexPair> batch;
    batch.reserve(n * (rows / 2 + 1));
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j = i % 2; j < rows; j += 2) batch.push_back(node.edge(i, j, i + 1, j));
    g.extend_existing_index_pairs_unrecorded(std::move(batch));
    g.remove_node(PairNodes::name(0, rows - 1));
    g.remove_node(n % 2 == 1 ? PairNodes::name(n, rows - 1) : PairNodes::name(n, 0));
    return g;
  });
  return tuple_graph_to_py(std::move(lattice), with_positions ? +[](std::uint64_t i, std::uint64_t j) {
    const double x = static_cast<double>(i / 2) + (static_cast<double>(i) + 0.5) +
                     static_cast<double>(j % 2) * (static_cast<double>(i % 2) - 0.5);
    return std::pair{x, static_cast<double>(j) * kRowHeight};
  } : nullptr);
}

py::PyResult triangular_lattice_graph_simple(py::Args& a) {
  VKO_TRY(std::uint64_t m, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t n, a.get<py::U64>(1));
  VKO_TRY(bool with_positions, a.get_or<py::Bool>(2, false));
  // Node rows 0..m, columns 0..N (N = ceil(n / 2)).
  if (m == UINT64_MAX) throw std::bad_alloc();
  const std::uint64_t cols = n / 2 + n % 2;  // N
  const std::uint64_t rows = m + 1, columns = cols + 1;
  require_lattice_size(columns, rows);
  const PairNodes node(columns, rows, false);
  const auto mode = resolved_compatibility_mode();
  Graph lattice = py::without_gil([&] {
    Graph g(mode);
    // With no column (n = 0) the rungs are the first batch: node (0, j) is
    // j either way.
    std::vector<vko_classes::IndexEdgeAttrs> first;
    std::vector<vko_classes::IndexPair> batch;
    first.reserve(cols > 0 ? rows * cols : m);
    batch.reserve(std::max(cols > 0 ? m * columns : 0, m * cols));
    for (std::uint64_t j = 0; j < rows; ++j)
      for (std::uint64_t i = 0; i < cols; ++i) first.push_back(node.fresh_edge(i, j, i + 1, j));
    for (std::uint64_t j = 0; j < m; ++j)
      for (std::uint64_t i = 0; i < columns; ++i) {
        if (cols > 0)
          batch.push_back(node.edge(i, j, i, j + 1));
        else
          first.push_back(node.fresh_edge(i, j, i, j + 1));
      }
    node.first_batch(g, std::move(first));
    g.extend_existing_index_pairs_unrecorded(std::move(batch));
    batch.clear();
    for (std::uint64_t j = 1; j < m; j += 2)
      for (std::uint64_t i = 0; i < cols; ++i) batch.push_back(node.edge(i, j, i + 1, j + 1));
    g.extend_existing_index_pairs_unrecorded(std::move(batch));
    batch.clear();
    for (std::uint64_t j = 0; j < m; j += 2)
      for (std::uint64_t i = 0; i < cols; ++i) batch.push_back(node.edge(i + 1, j, i, j + 1));
    g.extend_existing_index_pairs_unrecorded(std::move(batch));
    if (n % 2 == 1)
      for (std::uint64_t j = 1; j <= m; j += 2) g.remove_node(PairNodes::name(cols, j));
    return g;
  });
  return tuple_graph_to_py(std::move(lattice), with_positions ? +[](std::uint64_t i, std::uint64_t j) {
    return std::pair{static_cast<double>(j % 2) * 0.5 + static_cast<double>(i), static_cast<double>(j) * kRowHeight};
  } : nullptr);
}

}  // namespace _vko::generators
