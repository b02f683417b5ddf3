// The restore of a multigraph's pickling state, the same for both multigraph
// classes: the saved rows read once, and the "edges" restored in one pass.
// Included only by their pickle paths.
//
// A restore runs on a graph that the state's "nodes" just filled: no cached
// rows, no key dicts handed out. An item whose endpoints are nodes of the
// graph named by their display objects (the very objects, or exact ints equal
// to exact int display objects), whose key is a non-negative exact int naming
// no edge of the pair yet and whose attributes the store gives back as they
// are given takes a short route with every effect add_edge has on such an
// item: the store's insertion and its decision record, the counter, the key
// object when the store chose another internal key. No endpoint is new, so no
// display object, node dict or row display key changes. Neither a live dict
// nor a key object equal to the internal key is filed: the edge shows the
// same without them (a live dict made from the store at first demand reads
// the same, and the int of the internal key is shown). Every other item goes
// through add_edge itself.
//
// `Traits` says what differs between the classes:
//   static bool quiet(const T& g)   the graph is in the state the short route
//                                   assumes (checked before every item);
//   static void counted(T& g)       the counter step of one new edge;
//   static std::string_view name_at(const T& g, std::size_t i)
//                                   the canonical key of the node at position i;
//   static std::optional<std::uint64_t> add_at(T& g, std::size_t u, std::size_t v,
//                                              std::uint64_t k, vko_runtime::AttrMap& m)
//                                   the store's recorded insertion of a new key
//                                   between the nodes at positions u and v, the
//                                   key it chose, or none (nothing done) when
//                                   the pair holds k or the edge is refused.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/mirror.hpp"
#include "python/classes/state_frame.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/plain_attr_dict.hpp"

namespace _vko::multi_state {

// The saved rows of a state, [(node, [neighbour, ...])], as texts pointing
// into the state's own strs, which it holds.
class SavedRows {
 public:
  std::size_t size() const noexcept { return starts_.empty() ? 0 : starts_.size() - 1; }
  std::string_view node(std::size_t i) const { return texts_[starts_[i]]; }
  std::span<const std::string_view> order(std::size_t i) const {
    return {texts_.data() + starts_[i] + 1, starts_[i + 1] - starts_[i] - 1};
  }
  // Reads a whole entry: the errors of the sequence and str conversions, and
  // of a row that is no pair; nothing is read past the first error.
  static py::Result<SavedRows> read(PyObject* rows);

  // The rows as orders by node position: `index_of(text)` answers a node's
  // position (nothing for no node), asked once per str object (a state shares
  // one str per node among its rows); names of no node become `absent`.
  template <class IndexOf>
  std::vector<vko_classes::IndexRowOrder> orders_by_index(std::size_t absent, IndexOf index_of) const {
    IdentityIndex seen(absent);
    auto position = [&](std::size_t t) {
      if (auto i = seen.find(objects_[t])) return *i;
      const std::size_t i = index_of(texts_[t]).value_or(absent);
      seen.insert(objects_[t], i);
      return i;
    };
    std::vector<vko_classes::IndexRowOrder> orders(size());
    for (std::size_t r = 0; r < size(); ++r) {
      orders[r].node = position(starts_[r]);
      orders[r].order.reserve(starts_[r + 1] - starts_[r] - 1);
      for (std::size_t t = starts_[r] + 1; t < starts_[r + 1]; ++t) orders[r].order.push_back(position(t));
    }
    return orders;
  }

 private:
  std::vector<py::Owned> alive_;
  std::vector<std::string_view> texts_;  // per row: its node, then its neighbours
  std::vector<PyObject*> objects_;       // the str of each text (held in alive_)
  std::vector<std::size_t> starts_;      // row i's texts start at starts_[i]
};

// A state's saved rows as orders by node position (see
// SavedRows::orders_by_index): the usual shape is read straight from its
// lists, any other through SavedRows, whose errors stand.
template <class IndexOf>
py::Result<std::vector<vko_classes::IndexRowOrder>> saved_row_orders(PyObject* rows, std::size_t absent,
                                                                     IndexOf index_of) {
  IdentityIndex seen(absent);
  if (auto plain = plain_row_orders_by_index(rows, absent, seen, index_of)) return std::move(*plain);
  VKO_TRY(SavedRows saved, SavedRows::read(rows));
  return saved.orders_by_index(absent, index_of);
}

// Size hints for the rows of a restore: the length of each neighbour list of
// the state's entry `key`, in the order listed, capped at `cap`, where the
// entry is an exact list of (str, exact list) tuples; none otherwise. Reads
// without converting anything, so it never fails.
std::vector<std::size_t> listed_row_sizes(PyObject* state, const char* key, std::size_t cap);

// One side's saved row orders read ahead of the edges, for a store that
// builds its rows once (the plain shape only, so that nothing is raised
// ahead of its turn): `listed` is false when the state has no such entry,
// `orders` none when the entry has another shape.
struct OrdersAhead {
  bool listed = false;
  std::optional<std::vector<vko_classes::IndexRowOrder>> orders;
  // Whether the rows stand in these orders once the edges are restored.
  bool settled = false;
};

template <class IndexOf>
OrdersAhead read_orders_ahead(PyObject* state, const char* key, std::size_t absent, IndexOf index_of) {
  OrdersAhead out;
  PyObject* rows = PyDict_GetItemString(state, key);
  out.listed = rows || PyErr_Occurred();
  if (!rows) {
    // An error is met again by the general reader in its turn.
    out.settled = !PyErr_Occurred();
    PyErr_Clear();
    return out;
  }
  IdentityIndex seen(absent);
  out.orders = plain_row_orders_by_index(rows, absent, seen, index_of);
  return out;
}

// The short route's items at the head of an exact list, restored at once by
// the store when its traits offer a bulk restore (`Traits::restore_run`):
// the leading items the short route would take with the very key each names
// are read without running Python code, handed to the store together, and
// counted one by one as the short route counts them. The saved orders go
// along when the run is the whole list; a side whose orders the store put in
// place is marked settled. Answers how many leading items were restored.
template <class T, class Traits>
py::Result<std::size_t> restore_leading_run(T& g, PyObject* items, const DisplayIndex& shown, OrdersAhead* succ,
                                            OrdersAhead* pred) {
  if (!PyList_CheckExact(items) || !Traits::quiet(g)) return std::size_t{0};
  auto exact = [](PyObject* o) { return PyLong_CheckExact(o) || PyUnicode_CheckExact(o); };
  using Item = typename Traits::RunItem;
  const Py_ssize_t n = PyList_Size(items);
  std::vector<Item> run;
  run.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(items, i);
    if (!PyTuple_CheckExact(item) || PyTuple_Size(item) < 4) break;
    PyObject *u = PyTuple_GetItem(item, 0), *v = PyTuple_GetItem(item, 1), *key = PyTuple_GetItem(item, 2),
             *attrs = PyTuple_GetItem(item, 3);
    if (!PyLong_CheckExact(key) || !exact(u) || !exact(v) || !PyDict_CheckExact(attrs)) break;
    const unsigned long long k = PyLong_AsUnsignedLongLong(key);
    if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      break;
    }
    const auto iu = shown.find(u);
    const auto iv = iu ? shown.find(v) : std::nullopt;
    if (!iv) break;
    Item out{*iu, *iv, k, {}};
    if (PyDict_Size(attrs) > 0) {
      std::optional<PlainAttrDict> plain = plain_attr_dict(attrs);
      if (!plain || !plain->in_store_order) break;
      out.attrs = std::move(plain->map);
    }
    run.push_back(std::move(out));
  }
  const bool whole = run.size() == static_cast<std::size_t>(n);
  auto orders_of = [&](OrdersAhead* side) {
    return whole && side && side->listed && side->orders ? &*side->orders : nullptr;
  };
  const auto* succ_orders = orders_of(succ);
  const auto* pred_orders = orders_of(pred);
  const auto done = Traits::restore_run(g, std::span<Item>(run), succ_orders, pred_orders);
  for (std::size_t i = 0; i < done.taken; ++i) Traits::counted(g);
  if (done.ordered) {
    if (succ_orders) succ->settled = true;
    if (pred_orders) pred->settled = true;
  }
  return done.taken;
}

template <class T, class Traits>
py::Status restore_keyed_edges(T& g, PyObject* items, OrdersAhead* succ = nullptr, OrdersAhead* pred = nullptr) {
  DisplayIndex shown;
  if (g.inner.node_count() != 0) {
    VKO_TRY(py::Owned tuple, g.cached_node_key_vec());
    VKO_TRY(shown, DisplayIndex::of(std::move(tuple)));
  }
  VKO_TRY(py::Owned walk, py::take(PyObject_GetIter(items)));
  if constexpr (requires { typename Traits::RunItem; }) {
    VKO_TRY(const std::size_t done, (restore_leading_run<T, Traits>(g, items, shown, succ, pred)));
    // The list's own iterator passes the items restored (no Python code runs).
    for (std::size_t i = 0; i < done; ++i) py::Owned::steal(PyIter_Next(walk.get()));
  }
  auto exact = [](PyObject* o) { return PyLong_CheckExact(o) || PyUnicode_CheckExact(o); };
  return for_each_item(walk.get(), [&](PyObject* item) -> py::Status {
    VKO_CHECK(require_tuple(item));
    // Borrowed from the item, which the walk keeps alive.
    PyObject* part[4];
    for (Py_ssize_t i = 0; i < 4; ++i) {
      part[i] = PyTuple_GetItem(item, i);
      if (!part[i]) return py::Error::raised();
    }
    PyObject *u = part[0], *v = part[1], *key = part[2];
    VKO_TRY(py::Borrowed attrs, py::Dict::convert(part[3]));
    std::optional<std::size_t> iu, iv;
    unsigned long long k = 0;
    if (Traits::quiet(g) && PyLong_CheckExact(key) && exact(u) && exact(v)) {
      k = PyLong_AsUnsignedLongLong(key);
      if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
      } else {
        iu = shown.find(u);
        iv = iu ? shown.find(v) : std::nullopt;
      }
    }
    if (!iv) {
      VKO_TRY(py::Owned shown_key, g.add_edge(u, v, key, attrs.get()));
      return py::success;
    }
    vko_runtime::AttrMap m;
    if (PyDict_Size(attrs.get()) > 0) {
      std::optional<PlainAttrDict> plain = plain_attr_dict(attrs.get());
      if (!(plain ? plain->in_store_order : dict_rebuilds_from_store(attrs.get()))) {
        VKO_TRY(py::Owned shown_key, g.add_edge(u, v, key, attrs.get()));
        return py::success;
      }
      if (plain) {
        m = std::move(plain->map);
      } else {
        VKO_TRY(m, py_dict_to_attr_map(attrs.get()));
      }
    }
    // The store takes the edge by position unless the pair holds key k
    // already or the edge is refused: those go the named way.
    const std::optional<std::uint64_t> added = Traits::add_at(g, *iu, *iv, k, m);
    if (!added) {
      VKO_TRY(py::Owned shown_key, g.add_edge(u, v, key, attrs.get()));
      return py::success;
    }
    Traits::counted(g);
    // An edge without a key object shows the int of its internal key. Nodes
    // are only ever appended here, so the positions found stay valid.
    if (*added != k) g.remember_edge_key_object(Traits::name_at(g, *iu), Traits::name_at(g, *iv), *added, key);
    return py::success;
  });
}

}  // namespace _vko::multi_state
