/*
 * Turns the edge rows given to a graph constructor into a uniform list of tuples and, where the
 * rows allow it, into typed batches beside that list. materialize_iterator_edge_list feeds an
 * iterator's rows one by one to a CtorWalk, which tries the keyed stage, then the exact-int stage,
 * then plain normalisation. A stage that meets a row it cannot hold is given up, while the list
 * goes on growing. One failed row is forgiven by starting over with the rows that follow; a second
 * ends the walk with an error. validate_ctor_edge_list separately checks the shape of rows without
 * building anything from them.
 */
#include "python/lib/ctor_input.hpp"

#include <string_view>

#include "python/binding/exceptions.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

namespace {

using py::Error;
using py::Owned;

// Rows with an attribute name that starts like this are kept out of the exact-int stage and are
// only normalised.
constexpr std::string_view kReservedAttrPrefix = "__vko_incompatible";

Error plexanth_error(const char* text) { return error_to_py(ErrorKind::general, text); }

// row[i], indexing with a Python int.
py::PyResult item_at(PyObject* row, Py_ssize_t i) {
  Owned index = Owned::steal(PyLong_FromSsize_t(i));
  if (!index) return Error::raised();
  return py::take(PyObject_GetItem(row, index.get()));
}

// Hashing that swallows its error.
bool hashes(PyObject* o) {
  if (PyObject_Hash(o) == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// None can be hashed but is not accepted as a node, so it needs its own test.
bool endpoint_ok(PyObject* o) { return o != Py_None && hashes(o); }

// The string is made once and kept for the life of the process; callers get a borrowed reference.
// After a failure the pointer stays null, so the next call tries again.
PyObject* update_name() {
  static PyObject* name = nullptr;
  if (name == nullptr) name = PyUnicode_InternFromString("update");
  return name;
}

// A new dict updated from `source` with dict.update.
py::PyResult dict_updated_from(PyObject* source) {
  // dict.update takes a mapping or an iterable of pairs, so [("w", 3)] gives {"w": 3}, while 7
  // raises TypeError. normalize_ctor_edge_item and ctor_tuple_can_stream use that refusal to tell
  // an edge key from attributes.
  Owned d = Owned::steal(PyDict_New());
  if (!d) return Error::raised();
  PyObject* name = update_name();
  if (name == nullptr) return Error::raised();
  Owned r = Owned::steal(PyObject_CallMethodObjArgs(d.get(), name, source, nullptr));
  if (!r) return Error::raised();
  return d;
}

bool has_reserved_attr(const vko_runtime::AttrMap& map) {
  // The map is sorted, so names with the prefix stand together from this position on, and looking
  // at one entry is enough.
  auto it = map.lower_bound(kReservedAttrPrefix);
  return it != map.end() && std::string_view(it->first).starts_with(kReservedAttrPrefix);
}

py::PyResult pack(std::initializer_list<PyObject*> items) {
  Owned t = Owned::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!t) return Error::raised();
  Py_ssize_t i = 0;
  for (PyObject* o : items) {
    // PyTuple_SetItem takes over a reference, so one is added first and the callers keep their
    // own. Null items are not allowed.
    Py_INCREF(o);
    PyTuple_SetItem(t.get(), i++, o);
  }
  return t;
}

// Exact 64-bit int of exact type int, or nothing (error discarded).
std::optional<std::int64_t> exact_int64(PyObject* o) {
  // The exact type keeps out bool: True would otherwise pass as 1 and be staged as the same node.
  if (!Py_IS_TYPE(o, &PyLong_Type)) return std::nullopt;
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// Failed is a fault of the row, with its exception set, and the walk may start over after it. An
// error in the surrounding py::Result ends the walk at once.
enum class RowOutcome { Ok, Failed };

// The materialisation walk over one iterator.
class CtorWalk {
 public:
  CtorWalk(bool is_multi, bool exact_int) : is_multi_(is_multi), exact_int_enabled_(exact_int) {
    reset();
  }

  // The keyed stage takes part from the first row on when it accepts that row.
  void enable_keyed_stage() {
    keyed_enabled_ = true;
    keyed_active_ = true;
  }

  // Processes one row; a Failed outcome leaves the row's error set.
  py::Result<RowOutcome> process(PyObject* row) {
    if (keyed_active_) {
      VKO_TRY(std::optional<RowOutcome> staged, stage_keyed(row));
      if (staged) return *staged;
    }
    if (exact_active_) {
      VKO_TRY(RowOutcome o, stage_exact(row));
      return o;
    }
    return normalize_and_append(row);
  }

  // Restart after the first failure: everything collected so far goes.
  void reset() {
    // Creating the list can fail, so list_ok() has to be asked after construction and after each
    // reset. Stages that an earlier row had switched off come back if they were enabled, because
    // the list is empty again too.
    rows_ = Owned::steal(PyList_New(0));
    stage_ = GraphExactIntAttrStage{};
    exact_active_ = exact_int_enabled_;
    keyed_ = MultiDiGraphExactIntStrKeyedStage{};
    keyed_active_ = keyed_enabled_;
  }

  std::optional<MultiDiGraphExactIntStrKeyedBatch> take_keyed_batch() {
    // A batch is handed out only if the stage lasted to the end of the walk and holds enough rows.
    // Otherwise the caller has the row list alone.
    if (!keyed_active_ || keyed_.edges.size() < kMinStagedBatchRows) return std::nullopt;
    MultiDiGraphExactIntStrKeyedBatch batch;
    batch.node_texts = std::move(keyed_.node_texts);
    batch.node_objects = std::move(keyed_.node_objects);
    batch.edges = std::move(keyed_.edges);
    batch.mirrors = std::move(keyed_.mirrors);
    keyed_ = MultiDiGraphExactIntStrKeyedStage{};
    return batch;
  }

  bool list_ok() const { return static_cast<bool>(rows_); }
  Owned take_rows() { return std::move(rows_); }

  std::optional<GraphExactIntAttrStage> take_stage() {
    if (!exact_active_ || stage_.rows.size() < kMinStagedBatchRows) return std::nullopt;
    return std::move(stage_);
  }

 private:
  py::Result<RowOutcome> append(PyObject* normalised) {
    VKO_CHECK(py::check(PyList_Append(rows_.get(), normalised)));
    return RowOutcome::Ok;
  }

  py::Result<RowOutcome> normalize_and_append(PyObject* row) {
    // The error becomes the interpreter's current exception and the outcome Failed, which leaves
    // the choice between a restart and giving up to materialize_iterator_edge_list.
    py::PyResult norm = normalize_ctor_edge_item(row, is_multi_);
    if (!norm) {
      std::move(norm).error().restore();
      return RowOutcome::Failed;
    }
    return append(norm->get());
  }

  // Gives up the exact-int stage but keeps the row. If the row cannot be normalised either, the
  // flag stays as it is, since the failure leads to a reset or ends the walk.
  py::Result<RowOutcome> not_exact(PyObject* row) {
    VKO_TRY(RowOutcome o, normalize_and_append(row));
    if (o == RowOutcome::Ok) exact_active_ = false;
    return o;
  }

  py::Result<RowOutcome> stage_exact(PyObject* row) {
    Py_ssize_t n = PyObject_Size(row);
    // The error can be dropped because normalize_ctor_edge_item asks for the size again and
    // reports it.
    if (n < 0) PyErr_Clear();
    if (n != 3) return not_exact(row);
    py::PyResult u = item_at(row, 0);
    if (!u) return failed(std::move(u).error());
    py::PyResult v = item_at(row, 1);
    if (!v) return failed(std::move(v).error());
    py::PyResult d = item_at(row, 2);
    if (!d) return failed(std::move(d).error());
    auto ui = exact_int64(u->get());
    auto vi = exact_int64(v->get());
    if (!ui || !vi || !PyDict_Check(d->get())) return not_exact(row);
    // The copy is taken before the checks, so that what is judged, converted and listed is the
    // same content even if the caller's dict changes later.
    Owned copy = Owned::steal(PyDict_Copy(d->get()));
    if (!copy) return failed(Error::raised());
    if (!attr_dict_is_batch_lossless(copy.get())) return not_exact(row);
    py::Result<vko_runtime::AttrMap> map = py_dict_to_attr_map(copy.get());
    if (!map) {
      std::move(map).error().restore();
      // A failed conversion speaks against the stage, not the row, so the error is discarded and
      // the row is normalised as usual.
      PyErr_Clear();
      return not_exact(row);
    }
    if (has_reserved_attr(*map)) return not_exact(row);

    VKO_TRY(Owned norm, pack({u->get(), v->get(), copy.get()}));
    // Listed before it is staged, so the list stays complete even when the stage is given up just
    // below.
    VKO_CHECK(py::check(PyList_Append(rows_.get(), norm.get())));
    // Sorting the pair makes both directions of an edge equal: (3, 1) and (1, 3) are both looked
    // up as (1, 3). The staged row keeps the order given.
    auto key = std::minmax(*ui, *vi);
    if (!stage_.pairs.insert({key.first, key.second}).second) {
      // A repeated edge ends the stage and frees what it holds. The row is already in the list, so
      // going through not_exact here would add it twice.
      exact_active_ = false;
      stage_ = GraphExactIntAttrStage{};
      return RowOutcome::Ok;
    }
    GraphExactIntAttrRow staged;
    staged.u_obj = std::move(*u);
    staged.v_obj = std::move(*v);
    staged.u = *ui;
    staged.v = *vi;
    staged.attrs = std::move(*map);
    // With fewer than two attributes the mirror stays null, which users of the stage must expect.
    // With more, the map's byte order can differ from the order of the dict.
    if (PyDict_Size(copy.get()) >= 2) staged.mirror = std::move(copy);
    stage_.rows.push_back(std::move(staged));
    return RowOutcome::Ok;
  }

  void drop_keyed() {
    // keyed_enabled_ is left alone, so a later reset() can bring the stage back. The rows already
    // listed stay.
    keyed_active_ = false;
    keyed_ = MultiDiGraphExactIntStrKeyedStage{};
  }

  std::uint64_t keyed_node(std::int64_t value, PyObject* obj) {
    // The index is the node's position in node_texts, which grows in step with node_objects. Rows
    // (7, 9) and (9, 7) number 7 as 0 and 9 as 1, and the first object seen for a value is the one
    // kept.
    auto [it, fresh] = keyed_.node_index.try_emplace(value, keyed_.node_texts.size());
    if (fresh) {
      keyed_.node_texts.push_back(std::to_string(value));
      keyed_.node_objects.push_back(Owned::borrow(obj));
    }
    return it->second;
  }

  // Stages a row in the keyed stage. Empty when the stage declines the row
  // (it is then dropped for the rest of the walk).
  py::Result<std::optional<RowOutcome>> stage_keyed(PyObject* row) {
    using Staged = std::optional<RowOutcome>;
    if (!MultiDiGraphExactIntStrKeyedStage::accepts(row)) {
      drop_keyed();
      return Staged();
    }
    PyObject* u = PyTuple_GetItem(row, 0);
    PyObject* v = PyTuple_GetItem(row, 1);
    PyObject* key = PyTuple_GetItem(row, 2);
    auto ui = exact_int64(u);
    auto vi = exact_int64(v);
    // accepts() has checked the types but not the range, so an int beyond 64 bits is turned away
    // here.
    if (!ui || !vi) {
      drop_keyed();
      return Staged();
    }
    // A row of three is listed as the tuple it came in. A row of four is replaced below by a new
    // tuple holding the copied dict.
    Owned normalised = Owned::borrow(row);
    Owned copy;
    vko_runtime::AttrMap attrs;
    if (PyTuple_Size(row) == 4) {
      copy = Owned::steal(PyDict_Copy(PyTuple_GetItem(row, 3)));
      if (!copy) return Error::raised();
      if (!attr_dict_is_batch_lossless(copy.get())) {
        drop_keyed();
        return Staged();
      }
      py::Result<vko_runtime::AttrMap> map = py_dict_to_attr_map(copy.get());
      if (!map) {
        std::move(map).error().restore();
        PyErr_Clear();
        drop_keyed();
        return Staged();
      }
      attrs = std::move(*map);
      VKO_TRY(Owned packed, pack({u, v, key, copy.get()}));
      normalised = std::move(packed);
    }
    auto key_text = edge_key_lookup_string(key);
    if (!key_text) return Staged(RowOutcome::Failed);
    std::uint64_t src = keyed_node(*ui, u);
    std::uint64_t dst = keyed_node(*vi, v);
    MultiDiGraphExactIntStrKeyedStage::NodePair pair{src, dst};
    // The pair is ordered, so 0 to 1 and 1 to 0 have separate keys. The same pair with the same
    // key text finds the edge staged earlier.
    auto found = keyed_.lookup.find({pair, *key_text});
    std::uint64_t internal_key;
    std::size_t mirror_pos;
    if (found != keyed_.lookup.end()) {
      internal_key = found->second.first;
      mirror_pos = found->second.second;
    } else {
      auto& in_use = keyed_.keys_in_use[pair];
      // Internal keys count up from 0 within a pair: "a" then "b" get 0 and 1, and a second "a"
      // finds 0 through the lookup.
      internal_key = in_use.size();
      while (in_use.count(internal_key)) ++internal_key;
      in_use.insert(internal_key);
      Owned live = Owned::steal(PyDict_New());
      if (!live) return Error::raised();
      // The lookup keeps a position and not a pointer, because the vector may move its records as
      // it grows.
      mirror_pos = keyed_.mirrors.size();
      keyed_.mirrors.push_back(
          KeyedMirrorRecord{std::move(live), Owned::borrow(key), src, dst, internal_key});
      keyed_.lookup.emplace(std::make_pair(pair, std::move(*key_text)),
                            std::make_pair(internal_key, mirror_pos));
    }
    // One entry per row, even for a repeated key. Rows (1, 2, "a", {"x": 1}) and (1, 2, "a", {"y":
    // 2}) give two edges with internal key 0 but a single mirror {"x": 1, "y": 2}. For a name
    // given twice, the later value wins in the mirror.
    keyed_.edges.push_back(KeyedStagedEdge{src, dst, internal_key, std::move(attrs)});
    if (copy && PyDict_Update(keyed_.mirrors[mirror_pos].attrs.get(), copy.get()) < 0) {
      return Staged(RowOutcome::Failed);
    }
    VKO_CHECK(py::check(PyList_Append(rows_.get(), normalised.get())));
    return Staged(RowOutcome::Ok);
  }

  static py::Result<RowOutcome> failed(Error e) {
    std::move(e).restore();
    return RowOutcome::Failed;
  }

  bool is_multi_;
  bool exact_int_enabled_;
  // Enabled flags hold the caller's choice and survive reset(); active flags say whether the stage
  // still takes part in the current run.
  bool exact_active_ = false;
  bool keyed_enabled_ = false;
  bool keyed_active_ = false;
  Owned rows_;
  GraphExactIntAttrStage stage_;
  MultiDiGraphExactIntStrKeyedStage keyed_;
};

}  // namespace

std::size_t UnorderedIntPairHash::operator()(
    const std::pair<std::int64_t, std::int64_t>& p) const noexcept {
  // Not symmetric: (1, 2) and (2, 1) hash differently, so the pair must be sorted before it is
  // looked up, as stage_exact does. The arithmetic is unsigned, so overflow wraps.
  std::uint64_t h = static_cast<std::uint64_t>(p.first) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(p.second) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
  return static_cast<std::size_t>(h);
}

std::size_t PairHash::operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const noexcept {
  return UnorderedIntPairHash{}({static_cast<std::int64_t>(p.first), static_cast<std::int64_t>(p.second)});
}

std::size_t PairTextHash::operator()(
    const std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>& k) const noexcept {
  return PairHash{}(k.first) ^ (std::hash<std::string>{}(k.second) * 0x9E3779B97F4A7C15ull);
}

// Runs no Python code for the types it lets through and leaves no exception set, so the row can
// still go to another path.
bool MultiDiGraphExactIntStrKeyedStage::accepts(PyObject* row) {
  if (!PyTuple_Check(row)) return false;
  Py_ssize_t n = PyTuple_Size(row);
  if (n != 3 && n != 4) return false;
  PyObject* key = PyTuple_GetItem(row, 2);
  if (!Py_IS_TYPE(PyTuple_GetItem(row, 0), &PyLong_Type) ||
      !Py_IS_TYPE(PyTuple_GetItem(row, 1), &PyLong_Type) || !Py_IS_TYPE(key, &PyUnicode_Type)) {
    return false;
  }
  // An empty str is no key in a row of three: dict.update accepts it as no attributes, and
  // normalize_ctor_edge_item would make an empty dict of it. A non-empty str is refused by
  // dict.update and so counts as a key.
  if (n == 3) return PyObject_Length(key) > 0;
  PyObject* d = PyTuple_GetItem(row, 3);
  return Py_IS_TYPE(d, &PyDict_Type) && attr_dict_is_batch_lossless(d);
}

py::PyResult normalize_ctor_edge_item(PyObject* row, bool is_multi) {
  Py_ssize_t n = PyObject_Size(row);
  if (n < 0) return Error::raised();
  bool length_ok = is_multi ? (n >= 2 && n <= 4) : (n == 2 || n == 3);
  if (!length_ok) return plexanth_error("invalid constructor edge row");
  // The items are held as references of their own, since hashing and dict.update can run Python
  // code that changes the row.
  std::vector<Owned> items;
  items.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    VKO_TRY(Owned item, item_at(row, i));
    items.push_back(std::move(item));
  }
  PyObject* u = items[0].get();
  PyObject* v = items[1].get();
  if (u == Py_None || v == Py_None || !hashes(u) || !hashes(v)) {
    return plexanth_error("invalid constructor edge endpoint");
  }
  if (n == 2) return pack({u, v});
  if (!is_multi) {
    VKO_TRY(Owned d, dict_updated_from(items[2].get()));
    return pack({u, v, d.get()});
  }
  if (n == 3) {
    // The third item of a multigraph row may be attributes or a key, and attributes are tried
    // first. (1, 2, [("w", 3)]) becomes (1, 2, {"w": 3}), while (1, 2, 7) keeps 7 as its key.
    // Exceptions other than TypeError and ValueError are passed on.
    py::PyResult d = dict_updated_from(items[2].get());
    if (d) return pack({u, v, d->get()});
    if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError)) {
      return Error::raised();
    }
    PyErr_Clear();
    if (!hash_key_as_dict_would(items[2].get())) return Error::raised();
    return pack({u, v, items[2].get()});
  }
  // The key is checked before the attributes, so a row with both at fault reports the key.
  if (!hash_key_as_dict_would(items[2].get())) return Error::raised();
  VKO_TRY(Owned d, dict_updated_from(items[3].get()));
  return pack({u, v, items[2].get(), d.get()});
}

// Tells whether the third item can only be an edge key: it stands before an exact dict, or
// dict.update refuses it. Errors met on the way are cleared and do not reach the caller.
bool ctor_tuple_can_stream(PyObject* first) {
  if (!PyTuple_Check(first)) return false;
  Py_ssize_t n = PyTuple_Size(first);
  if (n != 3 && n != 4) return false;
  PyObject* u = PyTuple_GetItem(first, 0);
  PyObject* v = PyTuple_GetItem(first, 1);
  PyObject* third = PyTuple_GetItem(first, 2);
  if (!endpoint_ok(u) || !endpoint_ok(v)) return false;
  if (n == 4) return hashes(third) && Py_IS_TYPE(PyTuple_GetItem(first, 3), &PyDict_Type);
  if (Py_IS_TYPE(third, &PyDict_Type)) return false;
  py::PyResult d = dict_updated_from(third);
  if (d) return false;
  // The exception type has to be read before PyErr_Clear removes it.
  bool refused =
      PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError);
  PyErr_Clear();
  return refused && hashes(third);
}

py::Result<std::optional<MaterializedIteratorEdgeList>> materialize_iterator_edge_list(
    PyObject* data, bool is_multi, bool keyed, bool exact_int) {
  using Out = std::optional<MaterializedIteratorEdgeList>;
  // Having __next__ tells an iterator from a container. A list gives the empty optional with no
  // exception set, and none of its rows are read.
  Owned next = Owned::steal(PyObject_GetAttrString(data, "__next__"));
  if (!next) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Error::raised();
    PyErr_Clear();
    return Out();
  }
  next.reset();
  Owned it = Owned::steal(PyObject_GetIter(data));
  if (!it) return Error::raised();

  CtorWalk walk(is_multi, exact_int);
  if (!walk.list_ok()) return Error::raised();
  bool failed_once = false;
  bool first = true;
  bool first_accepted_by_keyed_stage = false;
  for (;;) {
    Owned row = Owned::steal(PyIter_Next(it.get()));
    if (!row) {
      // The iterator's own exception ends the walk: an input whose producer
      // failed must not come out as a shorter (or empty) edge list.
      if (PyErr_Occurred()) return Error::raised();
      break;
    }
    if (first && is_multi && keyed) {
      first_accepted_by_keyed_stage = MultiDiGraphExactIntStrKeyedStage::accepts(row.get());
      if (first_accepted_by_keyed_stage) walk.enable_keyed_stage();
    }
    // The first row has already been taken from the iterator, so chain puts it back in front. The
    // remaining rows are handed on unread, with no batches and no checks made here.
    if (first && is_multi && keyed && !first_accepted_by_keyed_stage &&
        ctor_tuple_can_stream(row.get())) {
      Owned itertools = Owned::steal(PyImport_ImportModule("itertools"));
      if (!itertools) return Error::raised();
      VKO_TRY(Owned head, pack({row.get()}));
      Owned chain = Owned::steal(
          PyObject_CallMethod(itertools.get(), "chain", "OO", head.get(), it.get()));
      if (!chain) return Error::raised();
      MaterializedIteratorEdgeList streamed;
      streamed.rows = std::move(chain);
      return Out(std::move(streamed));
    }
    first = false;
    VKO_TRY(RowOutcome outcome, walk.process(row.get()));
    if (outcome == RowOutcome::Ok) continue;
    // For (1, 2), a bad row, (2, 3) the result holds (2, 3) alone, as the reset drops what came
    // before. A second bad row anywhere later replaces its own exception with the general message.
    if (failed_once) {
      PyErr_Clear();
      return plexanth_error("Input is not a valid edge list");
    }
    PyErr_Clear();
    failed_once = true;
    walk.reset();
    if (!walk.list_ok()) return Error::raised();
  }
  MaterializedIteratorEdgeList out;
  out.keyed_batch = walk.take_keyed_batch();
  out.exact_int_stage = walk.take_stage();
  out.rows = walk.take_rows();
  // When the keyed stage took the first row but yields no batch, the rows go out as an iterator
  // over the list. Callers must therefore treat rows as an iterable and not count on a list.
  if (first_accepted_by_keyed_stage && !out.keyed_batch) {
    out.rows = Owned::steal(PyObject_GetIter(out.rows.get()));
    if (!out.rows) return Error::raised();
  }
  return Out(std::move(out));
}

py::PyResult validate_ctor_edge_list(py::Args& a) {
  PyObject* data = a[0].get();
  VKO_TRY(bool is_multi, a.get<py::Bool>(1));
  // The three flags mean something together only when the first is true; the early exits pass
  // fixed values for the other two.
  auto result = [](bool valid, bool needs_conversion, bool endpoints_ok) {
    return pack({valid ? Py_True : Py_False, needs_conversion ? Py_True : Py_False,
                 endpoints_ok ? Py_True : Py_False});
  };
  // Reads data to its end unless a row is invalid, so a one-shot iterator would be used up.
  Owned it = Owned::steal(PyObject_GetIter(data));
  if (!it) return Error::raised();
  bool needs_conversion = false;
  bool endpoints_ok = true;
  for (;;) {
    Owned item = Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return Error::raised();
      break;
    }
    PyObject* row = item.get();
    Py_ssize_t n = PyObject_Size(row);
    if (n < 0) {
      // A row without a length makes the input invalid but is not raised as an error.
      PyErr_Clear();
      return result(false, false, true);
    }
    if (is_multi) {
      if (n < 2 || n > 4) return result(false, false, true);
      if (n == 4) {
        VKO_TRY(Owned d, item_at(row, 3));
        if (!PyDict_Check(d.get())) return result(false, false, true);
      }
    } else {
      if (n != 2 && n != 3) return result(false, false, true);
      if (n == 3) {
        VKO_TRY(Owned d, item_at(row, 2));
        if (!PyDict_Check(d.get())) return result(false, false, true);
      }
    }
    if (!PyTuple_Check(row)) needs_conversion = true;
    // A bad endpoint does not make the input invalid; it is reported in its own flag. After the
    // first one, endpoints are no longer examined, but the shape of later rows still is.
    if (endpoints_ok) {
      VKO_TRY(Owned u, item_at(row, 0));
      VKO_TRY(Owned v, item_at(row, 1));
      endpoints_ok = u.get() != Py_None && v.get() != Py_None && hashes(u.get()) && hashes(v.get());
    }
  }
  return result(true, needs_conversion, endpoints_ok);
}

}  // namespace _vko
