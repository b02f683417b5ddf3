// MultiGraph: single node and edge insertion with key choice, the per-item
// walks of the bulk adders and the constructor.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/attr_setters.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/edge_endpoints.hpp"
#include "python/classes/insert_node.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/unpack.hpp"
#include "python/classes/iterate.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/multigraph_functions.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

py::Status set_items(PyObject* target, PyObject* source) { return py::check(PyDict_Update(target, source)); }

}  // namespace

void PyMultiGraph::settle_stale_edge_mirrors() {
  if (!edge_mirrors_stale) return;
  auto attrs = std::exchange(edge_py_attrs, EdgeTripleMap(0, EdgeTripleHash{draw_map_seed()}));
  auto keys = std::exchange(edge_py_keys, EdgeTripleMap(0, EdgeTripleHash{draw_map_seed()}));
  edge_mirrors_stale = false;
}

// ---------------------------------------------------------------------------
// add_node

py::Status PyMultiGraph::add_node(PyObject* node, PyObject* attrs) { return insert_node(*this, node, attrs); }

// ---------------------------------------------------------------------------
// add_edge
//
// The attributes are converted, the key resolved and the store decides before
// any mirror changes: a refused edge leaves no display object, mirror entry or
// row display key behind. A live dict made for an existing edge starts from
// its stored attributes as they were before this call; a new edge's dict
// takes the given attributes in their order.

py::PyResult PyMultiGraph::add_edge(PyObject* u, PyObject* v, PyObject* key, PyObject* attrs) {
  settle_stale_edge_mirrors();
  VKO_TRY(multi_keys::EdgeRequest req, multi_keys::admit_edge(*this, u, v, key, attrs));
  key = req.key;
  const std::string &ku = req.ku, &kv = req.kv;
  const bool u_known = inner.contains(ku);
  const bool v_known = inner.contains(kv);
  const bool pair_had_edge = u_known && v_known && inner.has_edge(ku, kv);
  const bool rows_fresh = neighbor_key_rows_fresh();
  VKO_TRY(py::Owned live, multi_keys::live_dict_before_merge(*this, req));
  auto added = inner.add_edge_impl(ku, kv, req.existing, std::move(req.attrs));
  if (!added) return PlexanthError::new_err(added.error().message());
  const std::uint64_t k = added.value();

  keep_display_object(ku, u);
  if (kv != ku) keep_display_object(kv, v);
  if (!u_known || !v_known) {
    ++nodes_seq;
    if (!u_known) VKO_CHECK(node_iter_mirror_insert(ku));
    if (!v_known && kv != ku) VKO_CHECK(node_iter_mirror_insert(kv));
  }
  if (!pair_had_edge) {
    auto record = [&](std::string_view row, std::string_view nbr, PyObject* given) {
      auto it = node_key_map.find(nbr);
      if (it == node_key_map.end()) return;
      py::Owned stored = it->second;  // alive across a comparison that runs Python code
      if (display_objs_conflict(stored.get(), given) && adj_py_keys.find(NamePairView(row, nbr)) == adj_py_keys.end())
        adj_py_keys.emplace(NamePair(std::string(row), std::string(nbr)), py::Owned::borrow(given));
    };
    record(ku, kv, v);
    if (kv != ku) record(kv, ku, u);
  }
  if (!live) {
    if (req.existing) {
      VKO_TRY(live, ensure_edge_py_attrs(ku, kv, k));
    } else {
      VKO_TRY(live, multi_keys::new_edge_py_attrs(*this, ku, kv, k));
    }
  }
  if (req.with_attrs) VKO_CHECK(set_items(live.get(), attrs));
  if (has_neighbor_key_rows()) {
    VKO_CHECK(cached_neighbor_row_set(ku, kv));
    if (kv != ku) VKO_CHECK(cached_neighbor_row_set(kv, ku));
  }
  ++edges_seq;
  neighbor_key_rows_settle(rows_fresh);
  VKO_TRY(py::Owned shown, remember_edge_key(ku, kv, k, key ? key : req.candidate.get()));
  if (!live_keydict_rows.empty()) {
    const EdgeTriple t = edge_key(ku, kv, 0);
    if (py::Owned kd = live_keydict_rows.get(t.lo, t.hi)) {
      VKO_CHECK(py::check(PyDict_SetItem(kd.get(), shown.get(), live.get())));
      live_keydict_rows.refresh_len(t.lo, t.hi);
    }
  }
  return shown;
}

// ---------------------------------------------------------------------------
// Constructor

namespace {

// The exact-integer stage of the constructor: a list or tuple whose rows are
// all (int, int), (int, int, str key), (int, int, str key, dict) with exact
// ints in the 64-bit range and non-empty keys in 3-tuples. Everything is
// staged first and committed in one bulk insertion; any other row declines
// (false) with nothing changed.
py::Result<bool> try_absorb_exact_int_str_keyed_ctor_edges(PyMultiGraph& g, PyObject* rows) {
  if (!PyList_Check(rows) && !PyTuple_Check(rows)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(rows)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (n == 0) return true;
  struct NewNode {
    std::string text;
    PyObject* obj;  // held by `seq`
  };
  const auto rows_hint = static_cast<std::size_t>(n);
  // Small non-negative node numbers by value (slot + 1, 0 while unseen),
  // the others through a map.
  std::vector<std::uint32_t> small(std::min<std::size_t>(4 * rows_hint + 16, std::size_t{1} << 24), 0);
  std::unordered_map<long long, std::uint32_t> seen;
  std::vector<NewNode> nodes;
  // Internal keys handed out per pair (node numbers, byte-smaller text first):
  // every key comes from the counting rule, so the next free one is the count.
  std::unordered_map<std::uint64_t, std::uint64_t> next_key;
  next_key.reserve(rows_hint);
  std::unordered_map<std::string, std::uint64_t> string_keys;  // pair, lookup text
  // (pair, internal key) -> the staged live dict of an edge that got data.
  // A keyed row without data stages no dict: an empty live dict reads the
  // same as the one made on first request.
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::pair<EdgeTriple, py::Owned>, PairHash>
      staged_dicts;
  std::vector<std::pair<EdgeTriple, PyObject*>> staged_keys;
  // (index of u, index of v, internal key, attributes) in row order; names
  // are filled in once the node table stops growing.
  struct StagedRow {
    std::uint32_t u;
    std::uint32_t v;
    std::uint64_t key;
    vko_runtime::AttrMap attrs;
  };
  std::vector<StagedRow> staged;
  staged.reserve(rows_hint);
  auto node_of = [&](PyObject* o) -> std::optional<std::uint32_t> {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return std::nullopt;
    }
    const auto next = static_cast<std::uint32_t>(nodes.size());
    if (v >= 0 && static_cast<unsigned long long>(v) < small.size()) {
      std::uint32_t& entry = small[static_cast<std::size_t>(v)];
      if (entry == 0) {
        entry = next + 1;
        nodes.push_back({std::to_string(v), o});
      }
      return entry - 1;
    }
    auto [it, fresh] = seen.try_emplace(v, next);
    if (fresh) nodes.push_back({std::to_string(v), o});
    return it->second;
  };
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::optional<IntStrKeyedRow> row = int_str_keyed_row(PyTuple_GetItem(seq.get(), i));
    if (!row) return false;
    PyObject* key = row->key;
    PyObject* data = row->data;
    auto iu = node_of(row->u);
    if (!iu) return false;
    auto iv = node_of(row->v);
    if (!iv) return false;
    std::uint32_t lo = *iu, hi = *iv;
    if (nodes[hi].text < nodes[lo].text) std::swap(lo, hi);
    const std::uint64_t pair = (std::uint64_t{lo} << 32) | hi;
    std::uint64_t k = 0;
    if (key) {
      VKO_TRY(std::string id, pair_key_id(pair, key));
      if (string_keys.empty()) {
        string_keys.reserve(rows_hint);
        staged_keys.reserve(rows_hint);
      }
      auto [found, fresh] = string_keys.try_emplace(std::move(id), 0);
      if (fresh) found->second = next_key[pair]++;
      k = found->second;
      // The first row of a key brings its display object.
      if (fresh) staged_keys.emplace_back(EdgeTriple{nodes[lo].text, nodes[hi].text, k}, key);
    } else {
      k = next_key[pair]++;
    }
    vko_runtime::AttrMap attrs;
    if (data) {
      EdgeTriple t{nodes[lo].text, nodes[hi].text, k};
      const std::pair<std::uint64_t, std::uint64_t> id(pair, k);
      auto it = staged_dicts.find(id);
      if (it == staged_dicts.end()) {
        VKO_TRY(py::Owned d, py::take(PyDict_New()));
        it = staged_dicts.emplace(id, std::make_pair(t, std::move(d))).first;
      }
      VKO_CHECK(set_items(it->second.second.get(), data));
      VKO_TRY(attrs, py_dict_to_attr_map(data));
    }
    staged.push_back({*iu, *iv, k, std::move(attrs)});
  }
  // Commit.
  const bool mirror = g.node_iter_mirror_active();
  for (const NewNode& node : nodes) {
    g.keep_display_object(node.text, node.obj);
    if (mirror) VKO_CHECK(g.node_iter_mirror_insert(node.text));
  }
  std::vector<std::pair<std::string, vko_runtime::AttrMap>> node_rows;
  node_rows.reserve(nodes.size());
  for (const NewNode& node : nodes) node_rows.emplace_back(node.text, vko_runtime::AttrMap());
  g.inner.extend_nodes_with_attrs_unrecorded(std::move(node_rows));
  std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> edge_rows;
  edge_rows.reserve(staged.size());
  for (StagedRow& row : staged) {
    edge_rows.push_back({nodes[row.u].text, nodes[row.v].text, row.key, std::move(row.attrs)});
  }
  const std::uint64_t added = g.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(edge_rows));
  for (auto& [id, entry] : staged_dicts) g.edge_py_attrs.insert_or_assign(entry.first, std::move(entry.second));
  g.edge_py_keys.reserve(g.edge_py_keys.size() + staged_keys.size());
  for (auto& [t, key] : staged_keys) g.remember_edge_key_object(t.lo, t.hi, t.key, key);
  if (!nodes.empty()) ++g.nodes_seq;
  if (added > 0) ++g.edges_seq;
  return true;
}

}  // namespace

py::Result<PyMultiGraph> PyMultiGraph::create(py::Args& a) {
  return multi_keys::create_multigraph<PyMultiGraph>(
      a, false, [](PyMultiGraph& g, MaterializedIteratorEdgeList*, PyObject* rows) -> py::Result<bool> {
        VKO_TRY(bool absorbed, try_absorb_exact_int_str_keyed_ctor_edges(g, rows));
        if (absorbed) return true;
        return try_add_attr_edges_from_batch(g, rows, nullptr);
      });
}

// ---------------------------------------------------------------------------
// Methods

namespace {

void describe_insert_methods(py::ClassBuilder<PyMultiGraph>& c) { multi_keys::describe_insert_methods(c); }

const bool registered = add_multigraph_methods(&describe_insert_methods);

}  // namespace

}  // namespace _vko
