// MultiGraph: single node and edge insertion with key choice, the per-item
// walks of the bulk adders and the constructor.
#include <algorithm>
#include <cassert>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/classes/attr_setters.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/edge_endpoints.hpp"
#include "python/classes/insert_node.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/unpack.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/key_counter.hpp"
#include "python/classes/ctor_rows.hpp"
#include "python/classes/row_prefetch.hpp"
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
  auto keys = std::exchange(edge_py_keys, {});
  edge_mirrors_stale = false;
}

// ---------------------------------------------------------------------------
// add_node

py::Status PyMultiGraph::add_node(PyObject* node, PyObject* attrs) { return insert_node(*this, node, attrs); }

// ---------------------------------------------------------------------------
// add_edge
//
// The attributes are converted and the key resolved before anything changes;
// a new endpoint's display object and mirror entry are recorded before the
// store decides and taken back when it refuses the edge (or fails), so a
// refused edge leaves no display object, mirror entry or row display key
// behind. A live dict made for an existing edge starts from
// its stored attributes as they were before this call; a new edge's dict
// takes the given attributes in their order.

py::PyResult PyMultiGraph::add_edge(PyObject* u, PyObject* v, PyObject* key, PyObject* attrs) {
  settle_stale_edge_mirrors();
  // A fresh pair of int endpoints with the caller's key takes the short route
  // (such endpoints and keys pass every check of the admission below); an
  // edge the store's policy would refuse goes the general way, which records
  // and raises the refusal.
  if (key && key != Py_None && !(attrs && PyDict_Size(attrs) > 0) && PyLong_CheckExact(u) && PyLong_CheckExact(v) &&
      (PyLong_CheckExact(key) || PyUnicode_CheckExact(key)) &&
      inner.admits_edge(PyObject_RichCompareBool(u, v, Py_EQ) == 1)) {
    VKO_TRY(py::Owned served, fast_add_explicit_fresh_int_endpoint_edge(u, v, key));
    if (served.get() != Py_None) return served;
  }
  multi_keys::EdgeRequest req;
  std::optional<std::size_t> iu;
  std::optional<std::size_t> iv;
  VKO_TRY(const bool located, multi_keys::admit_or_locate_edge(*this, req, u, v, key, attrs, iu, iv));
  const std::string_view ku = req.ku, kv = req.kv;
  const std::size_t count_before = inner.node_count();
  const std::uint64_t seq_before = nodes_seq;
  // Whether every node has its display object: then only new endpoints need recording.
  const bool all_displays = node_key_map.size() == count_before;
  const bool rows_fresh = neighbor_key_rows_fresh();
  const bool snapshot_rows_current = snapshot_current(adj_snapshot, nodes_seq, edges_seq);
  VKO_TRY(py::Owned before, multi_keys::live_dict_before_merge(*this, req));
  multi_keys::locate_endpoints(*this, req, u, v, located, iu, iv);
  // Every Python-side step that can fail runs before the store takes the
  // edge, noted in `undo`, and is taken back should a later step or the store
  // fail; once the store holds the edge nothing left can fail. A new
  // endpoint's display object and mirror entry come first; when the given
  // object is recorded, the endpoint shows as given in every row.
  InsertionUndo undo;
  bool u_shows_given = false;
  bool v_shows_given = false;
  if (!iu) {
    VKO_TRY(PyObject* shown, new_node_display(*this, undo, ku, u));
    u_shows_given = shown == u;
  } else if (!all_displays) {
    keep_display(*this, undo, ku, u);
  }
  if (kv != ku) {
    if (!iv) {
      VKO_TRY(PyObject* shown, new_node_display(*this, undo, kv, v));
      v_shows_given = shown == v;
    } else if (!all_displays) {
      keep_display(*this, undo, kv, v);
    }
  }
  // Row display keys of a new pair: an endpoint shown by another object than
  // the one given shows as given in the other's row. The stored display
  // objects are read by node position once the vector of them has paid for
  // itself; an endpoint that shows an exact int or str as the given object is
  // of that kind needs no comparison. Whether the pair is new is asked only
  // when some key would be recorded.
  if (!req.existing) {
    const bool u_checked = kv != ku && !u_shows_given;
    const std::vector<py::Owned>* stored =
        (!v_shows_given || u_checked) ? insert_displays.for_reads(*this, 2) : nullptr;
    // Whether `nbr` shows another object than `given` with no key recorded yet.
    auto differing = [&](std::string_view row, std::string_view nbr, const std::optional<std::size_t>& at,
                         PyObject* given) __attribute__((always_inline)) {
      if (stored && at && insert_displays.shows_plain(*at, given)) return false;
      py::Owned shown;  // alive across a comparison that runs Python code
      if (stored && at && (*stored)[*at]) {
        shown = (*stored)[*at];
      } else {
        auto it = node_key_map.find(nbr);
        if (it == node_key_map.end()) return false;
        shown = it->second;
      }
      return display_objs_conflict(shown.get(), given) && adj_py_keys.find(NamePairView(row, nbr)) == adj_py_keys.end();
    };
    const bool v_differs = !v_shows_given && differing(ku, kv, iv, v);
    const bool u_differs = u_checked && differing(kv, ku, iu, u);
    if ((v_differs || u_differs) && !(iu && iv && inner.has_edge_by_indices(*iu, *iv))) {
      auto record = [&](std::string_view row, std::string_view nbr, PyObject* given) {
        undo.reserve_note();
        if (adj_py_keys.emplace(NamePair(std::string(row), std::string(nbr)), py::Owned::borrow(given)).second)
          undo.added_pair_entry(adj_py_keys, row, nbr);
      };
      if (v_differs) record(ku, kv, v);
      if (u_differs) record(kv, ku, u);
    }
  }
  // The edge's internal key, where it is needed before the store gives it:
  // for its dict or key object, or for a held key dict; a keyless edge's key
  // object is made here unless it is one of the cached small ints.
  PyObject* given_key = req.key ? req.key : req.candidate.get();
  py::Owned keydict;
  std::optional<EdgeTriple> keydict_pair;
  if (!live_keydict_rows.empty()) {
    keydict_pair = edge_key(ku, kv, 0);
    keydict = live_keydict_rows.get(keydict_pair->lo, keydict_pair->hi);
  }
  const bool key_made_here = !given_key && iu && iv && !multi_keys::automatic_key_is_small(inner.degree_at_position(*iu));
  const bool new_with_dict = !req.existing && req.with_attrs;
  const bool key_ahead = keydict || key_made_here || new_with_dict;
  const std::uint64_t k_ahead = key_ahead ? multi_keys::new_edge_key(*this, req, iu, iv) : 0;
  py::Owned key_obj;
  if (key_made_here || (keydict && !given_key)) {
    VKO_TRY(key_obj, py::take(PyLong_FromUnsignedLongLong(k_ahead)));
  }
  // A new edge given attributes keeps a dict holding the given name objects.
  VKO_TRY(py::Owned live,
          multi_keys::prepared_edge_dict(*this, undo, req, k_ahead, std::move(before), attrs, false, bool(keydict)));
  if (has_neighbor_key_rows()) {
    auto set_in_row = [&](std::string_view row, std::string_view nbr) -> py::Status {
      auto it = neighbor_key_rows->rows.find(row);
      if (it == neighbor_key_rows->rows.end()) return py::success;
      py::Owned r = it->second;
      VKO_TRY(py::Owned obj, py_adj_key(row, nbr));
      return undo.set_item(r.get(), obj.get(), Py_None);
    };
    VKO_CHECK(set_in_row(ku, kv));
    if (kv != ku) VKO_CHECK(set_in_row(kv, ku));
  }
  if (keydict) VKO_CHECK(undo.set_item(keydict.get(), given_key ? given_key : key_obj.get(), live.get()));
  edge_py_keys.make_room(static_cast<EdgeKeyObjects::EdgeId>(inner.edge_id_bound()));
  auto added = inner.add_edge_placed_at(ku, iu, kv, iv, req.existing, std::move(req.attrs));
  if (!added) return bridge::store_refused(added.error());
  undo.commit();
  const Store::EdgePlacement& placed = added.value();
  const std::uint64_t k = placed.key;
  assert(!key_ahead || k == k_ahead);  // the key the notes were made for
  if (placed.left_created || placed.right_created) {
    ++nodes_seq;
    insert_displays.extend(*this, seq_before, count_before);
    extend_node_index_cache(*this, seq_before, count_before, u, v);
  }
  ++edges_seq;
  neighbor_key_rows_settle(rows_fresh);
  if (snapshot_rows_current)
    settle_snapshot(adj_snapshot, true, nodes_seq, edges_seq, {inner.node_position(ku), inner.node_position(kv)});
  if (keydict) live_keydict_rows.refresh_len(keydict_pair->lo, keydict_pair->hi);
  // A keyless edge's key object is made ahead unless it is a cached small int.
  if (given_key || !key_obj) return remember_edge_key_at(placed.id, k, given_key);
  edge_py_keys.file(placed.id, key_obj.get());
  return key_obj;
}

// ---------------------------------------------------------------------------
// Constructor

namespace {

// The nodes a constructor stage met (canonical keys and first objects, in
// order of first appearance; none of them in the graph yet; every object an
// exact int in the signed 64-bit range, its key its decimal): their display
// objects, the node-key mirror and the store. Each object's hold moves into
// the display map (`objects` is left empty-handed), so an object is not
// touched again to let go of the stage's hold. Answers the keys as the
// store's batch names (views of `texts`).
py::Result<std::vector<std::string_view>> commit_ctor_nodes(PyMultiGraph& g, const std::vector<std::string>& texts,
                                                            std::vector<py::Owned>& objects) {
  // The keys are distinct and read back from their ints.
  g.node_key_map.emplace_all_reading_back(texts, objects);
  if (g.node_iter_mirror_active()) {
    for (const std::string& text : texts) VKO_CHECK(g.node_iter_mirror_insert(text));
  }
  std::vector<std::string_view> names(texts.begin(), texts.end());
  g.inner.extend_bare_nodes_unrecorded(names);
  return names;
}

// Files the key objects of the rows that made an edge (the first row of
// each key brings its display object) by the ids the store reported: no
// lookup, and the objects are not touched again. Room for them was made
// before the store took the batch, so filing allocates nothing. Every key
// here is a str, never an int: one filed marks the display keys remapped.
// `id_of_maker(row)` is kNoEdgeId for a row that made no edge.
template <class IdOfMaker>
void file_ctor_keys(PyMultiGraph& g, CtorRows& in, IdOfMaker&& id_of_maker) {
  bool filed = false;
  // The rows were written long before (the store's work since has moved
  // them out of the near caches): they are asked for 8 lines ahead.
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    prefetch_for_write(in.rows.data() + i);
    if (!in.rows[i].key) continue;
    const vko_classes::multigraph_storage::EdgeId id = id_of_maker(i);
    if (id == kNoEdgeId) continue;
    g.edge_py_keys.file(id, std::move(in.rows[i].key));
    filed = true;
  }
  if (filed) g.has_remapped_int_key = true;
}

// The stage below for rows without data: every row without a key, and the
// first row of each (pair, key), is a bare new edge whose key the store
// chooses; a later row of the same key adds nothing. Keyed rows go to the
// store's whole-batch road, which settles the keys itself; rows without keys
// (and, as a guard, keyed rows the store declines) are grouped here and go
// through extend_index_auto_key_pairs_unrecorded.
py::Result<bool> absorb_plain_ctor_rows(PyMultiGraph& g, CtorRows& in) {
  using vko_classes::multigraph_storage::EdgeId;
  using vko_classes::multigraph_storage::FreshRowPlace;
  VKO_TRY(const std::vector<std::string_view> names, commit_ctor_nodes(g, in.node_texts, in.node_objects));
  std::uint64_t added = 0;
  bool whole = false;  // the store took the rows whole
  {
    std::vector<FreshRowPlace> places;
    // Room for the key objects before the store takes the batch (new ids are
    // below the bound and the edges made together).
    auto room = [&](std::uint64_t made) { g.edge_py_keys.reserve(g.inner.edge_id_bound() + made); };
    // The rows' pairs are written from the first keyed row on: a batch without
    // keys has none and takes the road below.
    const std::optional<std::uint64_t> made =
        in.any_key ? g.inner.place_fresh_keyed_rows_unrecorded(names, in.pairs, places, room) : std::nullopt;
    if (made) {
      added = *made;
      whole = true;
      file_ctor_keys(g, in, [&](std::size_t i) { return places[i].first == i ? places[i].id : kNoEdgeId; });
    }
  }
  if (!whole) {
    // A batch without keys (the pairs stage takes those first), or a guard: a
    // fresh constructor's store has no edges and its nodes last, so the store
    // declines only a batch past its 32-bit row numbers.
    PairGroups groups;
    if (in.any_key) groups = group_pair_rows(in.pairs, in.node_texts.size());
    auto fresh_row = [&](std::size_t i) { return !in.rows[i].key || groups.first[i] == i; };
    // The new edges in row order, and each one's row.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> staged_pairs;
    std::vector<std::uint32_t> made_at(in.any_key ? in.rows.size() : 0, 0);
    staged_pairs.reserve(in.rows.size());
    for (std::size_t i = 0; i < in.rows.size(); ++i) {
      if (!fresh_row(i)) continue;
      if (in.any_key) made_at[i] = static_cast<std::uint32_t>(staged_pairs.size());
      staged_pairs.emplace_back(in.rows[i].u, in.rows[i].v);
    }
    added = staged_pairs.size();
    if (in.any_key) g.edge_py_keys.reserve(g.inner.edge_id_bound() + added);
    std::vector<EdgeId> ids;
    g.inner.extend_index_auto_key_pairs_unrecorded(names, staged_pairs, in.any_key ? &ids : nullptr);
    if (in.any_key) {
      file_ctor_keys(g, in, [&](std::size_t i) { return fresh_row(i) ? ids[made_at[i]] : kNoEdgeId; });
    }
  }
  if (!names.empty()) ++g.nodes_seq;
  if (added > 0) ++g.edges_seq;
  return true;
}

// The exact-integer stage of the constructor: a list or tuple whose rows are
// all (int, int), (int, int, str key), (int, int, str key, dict) with exact
// ints in the 64-bit range and non-empty keys in 3-tuples. Everything is
// staged first and committed in one bulk insertion; any other row declines
// (false) with nothing changed.
py::Result<bool> try_absorb_exact_int_str_keyed_ctor_edges(PyMultiGraph& g, PyObject* rows) {
  CtorRows in;
  VKO_TRY(bool readable, read_ctor_rows(rows, false, false, in));
  if (!readable) return false;
  if (in.rows.empty()) return true;
  if (in.row_data.empty()) return absorb_plain_ctor_rows(g, in);
  PairGroups groups;
  if (in.any_key) groups = group_pair_rows(in.pairs, in.node_texts.size());
  // Every row without a key, and the first row of each (pair, key), is a new
  // edge whose key the store chooses, carrying its map; a later row of the
  // same key merges its data into that edge here.
  std::vector<vko_classes::IndexAutoKeyEdgeAttrs> staged;  // the new edges in row order
  staged.reserve(in.rows.size());
  std::vector<std::uint32_t> edge_of_row(in.any_key ? in.rows.size() : 0);
  // Live dicts of new edges that got data (a keyed row without data stages
  // none: an empty live dict reads the same as one made on first request).
  struct StagedDict {
    std::uint32_t edge;
    py::Owned dict;
  };
  std::vector<StagedDict> staged_dicts;
  std::unordered_map<std::uint32_t, std::size_t> dict_of_edge;
  // Every row without a key, and the first row of each key, makes the next
  // new edge (the first row of a key brings its display object).
  auto fresh_row = [&](std::size_t i) { return !in.rows[i].key || groups.first[i] == i; };
  std::uint32_t added = 0;  // new edges so far
  std::size_t data_cursor = 0;
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    CtorRow& row = in.rows[i];
    const bool fresh = fresh_row(i);
    const std::uint32_t edge = fresh ? added : edge_of_row[groups.first[i]];
    if (row.key) edge_of_row[i] = edge;
    CtorRowData* data = in.data_of(i, data_cursor);
    if (data) {
      auto [at, fresh_dict] = dict_of_edge.try_emplace(edge, staged_dicts.size());
      if (fresh_dict) {
        staged_dicts.push_back({edge, std::move(data->data)});
      } else {
        VKO_CHECK(set_items(staged_dicts[at->second].dict.get(), data->data.get()));
      }
    }
    if (fresh) {
      staged.push_back({row.u, row.v, data ? std::move(data->attrs) : vko_runtime::AttrMap()});
      ++added;
    } else if (data && !data->attrs.empty()) {
      vko_classes::merge_attrs(staged[edge].attrs, std::move(data->attrs));
    }
  }
  // Commit.
  VKO_TRY(const std::vector<std::string_view> names, commit_ctor_nodes(g, in.node_texts, in.node_objects));
  // Endpoints of each new edge, for the live dicts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;
  if (!staged_dicts.empty()) {
    ends.reserve(staged.size());
    for (const auto& e : staged) ends.emplace_back(e.left, e.right);
  }
  // Room for the live dicts and key objects before the store takes the
  // batch (a failure here leaves the store without the batch; the nodes are
  // in it already). New ids are below the bound and the batch's size
  // together, so filing the key objects then allocates nothing: they go
  // first, and a batch that stands shows its keys even when filing a dict
  // (whose entry copies both node names) runs out of memory.
  g.edge_py_attrs.reserve(g.edge_py_attrs.size() + staged_dicts.size());
  if (in.any_key) g.edge_py_keys.reserve(g.inner.edge_id_bound() + added);
  std::vector<vko_classes::multigraph_storage::EdgeId> ids;
  const std::vector<std::uint64_t> keys =
      g.inner.extend_index_auto_key_edges_with_attrs_unrecorded(names, std::move(staged), in.any_key ? &ids : nullptr);
  // A batch that files none leaves the key vector as it is (copies copy it whole).
  if (in.any_key) {
    file_ctor_keys(g, in, [&](std::size_t i) { return fresh_row(i) ? ids[edge_of_row[i]] : kNoEdgeId; });
  }
  // The store has changed whether or not every dict gets filed.
  if (!names.empty()) ++g.nodes_seq;
  if (added > 0) ++g.edges_seq;
  // The edge's endpoints in byte order and its key. Names are read from the
  // stage's node texts (one place each, the text inline for a short name);
  // edges pair nodes at random, so the names of an entry are asked for a few
  // entries ahead of its filing.
  const std::vector<std::string>& texts = in.node_texts;
  auto triple = [&](std::uint32_t e) {
    return PyMultiGraph::edge_key(texts[ends[e].first], texts[ends[e].second], keys[e]);
  };
  constexpr std::size_t kAhead = 8;
  auto ask_ahead = [&](std::uint32_t e) __attribute__((always_inline)) {
    __builtin_prefetch(&texts[ends[e].first]);
    __builtin_prefetch(&texts[ends[e].second]);
  };
  for (std::size_t i = 0; i < staged_dicts.size(); ++i) {
    if (i + kAhead < staged_dicts.size()) ask_ahead(staged_dicts[i + kAhead].edge);
    g.edge_py_attrs.insert_or_assign(triple(staged_dicts[i].edge), std::move(staged_dicts[i].dict));
  }
  return true;
}

// A list or tuple of (int, int) rows alone, read as Graph's constructor reads
// them (nodes numbered by value in order of first appearance): the same
// nodes, edges, keys and records as the stage above, without its per-row
// staging. Declines (false, nothing read kept) at the first other row.
py::Result<bool> try_absorb_exact_int_ctor_pairs(PyMultiGraph& g, PyObject* rows) {
  if (!PyList_Check(rows) && !PyTuple_Check(rows)) return false;
  const bool is_list = PyList_Check(rows);
  const auto n = static_cast<std::size_t>(is_list ? PyList_Size(rows) : PyTuple_Size(rows));
  std::optional<FreshIntPairs> walked = walk_fresh_int_pairs(rows, is_list, n);
  if (!walked) return false;
  if (walked->pairs.empty()) return true;
  const std::vector<std::string> texts = decimal_keys(walked->values);
  VKO_TRY(const std::vector<std::string_view> names, commit_ctor_nodes(g, texts, walked->objects));
  g.inner.extend_index_auto_key_pairs_unrecorded(names, walked->pairs);
  ++g.nodes_seq;
  ++g.edges_seq;
  return true;
}

}  // namespace

py::Result<PyMultiGraph> PyMultiGraph::create(py::Args& a) {
  return multi_keys::create_multigraph<PyMultiGraph>(
      a, false, [](PyMultiGraph& g, MaterializedIteratorEdgeList*, PyObject* rows) -> py::Result<bool> {
        VKO_TRY(bool pairs, try_absorb_exact_int_ctor_pairs(g, rows));
        if (pairs) return true;
        VKO_TRY(bool absorbed, try_absorb_exact_int_str_keyed_ctor_edges(g, rows));
        if (absorbed) return true;
        return try_add_attr_edges_from_batch(g, rows, nullptr);
      });
}

// ---------------------------------------------------------------------------
// Methods

namespace {

void describe_insert_methods(py::ClassBuilder<PyMultiGraph>& c) { multi_keys::describe_insert_methods(c); }

const bool registered_multigraph_insert = add_multigraph_methods(&describe_insert_methods);

}  // namespace

}  // namespace _vko
