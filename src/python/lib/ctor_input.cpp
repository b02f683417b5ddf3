#include "python/lib/ctor_input.hpp"

#include <string_view>

#include "python/binding/exceptions.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

namespace {

using py::Error;
using py::Owned;

constexpr std::string_view kReservedAttrPrefix = "__vko_incompatible";

Error plexanth_error(const char* text) { return PlexanthError::new_err(text); }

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

bool endpoint_ok(PyObject* o) { return o != Py_None && hashes(o); }

PyObject* update_name() {
  static PyObject* name = PyUnicode_InternFromString("update");
  return name;
}

// A new dict updated from `source` with dict.update.
py::PyResult dict_updated_from(PyObject* source) {
  Owned d = Owned::steal(PyDict_New());
  if (!d) return Error::raised();
  Owned r = Owned::steal(PyObject_CallMethodObjArgs(d.get(), update_name(), source, nullptr));
  if (!r) return Error::raised();
  return d;
}

bool has_reserved_attr(const vko_runtime::AttrMap& map) {
  auto it = map.lower_bound(kReservedAttrPrefix);
  return it != map.end() && std::string_view(it->first).starts_with(kReservedAttrPrefix);
}

py::PyResult pack(std::initializer_list<PyObject*> items) {
  Owned t = Owned::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!t) return Error::raised();
  Py_ssize_t i = 0;
  for (PyObject* o : items) {
    Py_INCREF(o);
    PyTuple_SetItem(t.get(), i++, o);
  }
  return t;
}

// Exact 64-bit int of exact type int, or nothing (error discarded).
std::optional<std::int64_t> exact_int64(PyObject* o) {
  if (!Py_IS_TYPE(o, &PyLong_Type)) return std::nullopt;
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// The rows a directed multigraph's keyed staging takes: (int, int, str) with a
// non-empty key, or (int, int, str, dict) with batch-lossless attributes.
bool keyed_stage_accepts(PyObject* row) {
  if (!PyTuple_Check(row)) return false;
  Py_ssize_t n = PyTuple_Size(row);
  if (n != 3 && n != 4) return false;
  PyObject* key = PyTuple_GetItem(row, 2);
  if (!Py_IS_TYPE(PyTuple_GetItem(row, 0), &PyLong_Type) ||
      !Py_IS_TYPE(PyTuple_GetItem(row, 1), &PyLong_Type) || !Py_IS_TYPE(key, &PyUnicode_Type)) {
    return false;
  }
  if (n == 3) return PyObject_Length(key) > 0;
  PyObject* d = PyTuple_GetItem(row, 3);
  return Py_IS_TYPE(d, &PyDict_Type) && attr_dict_is_batch_lossless(d);
}

enum class RowOutcome { Ok, Failed };

// The materialisation walk over one iterator.
class CtorWalk {
 public:
  CtorWalk(bool is_multi, bool exact_int) : is_multi_(is_multi), exact_int_enabled_(exact_int) {
    reset();
  }

  // Processes one row; a Failed outcome leaves the row's error set.
  py::Result<RowOutcome> process(PyObject* row) {
    if (exact_active_) {
      VKO_TRY(RowOutcome o, stage_exact(row));
      return o;
    }
    return normalize_and_append(row);
  }

  // Restart after the first failure: everything collected so far goes.
  void reset() {
    rows_ = Owned::steal(PyList_New(0));
    stage_ = GraphExactIntAttrStage{};
    exact_active_ = exact_int_enabled_;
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
    py::PyResult norm = normalize_ctor_edge_item(row, is_multi_);
    if (!norm) {
      std::move(norm).error().restore();
      return RowOutcome::Failed;
    }
    return append(norm->get());
  }

  py::Result<RowOutcome> not_exact(PyObject* row) {
    VKO_TRY(RowOutcome o, normalize_and_append(row));
    if (o == RowOutcome::Ok) exact_active_ = false;
    return o;
  }

  py::Result<RowOutcome> stage_exact(PyObject* row) {
    Py_ssize_t n = PyObject_Size(row);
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
    Owned copy = Owned::steal(PyDict_Copy(d->get()));
    if (!copy) return failed(Error::raised());
    if (!attr_dict_is_batch_lossless(copy.get())) return not_exact(row);
    py::Result<vko_runtime::AttrMap> map = py_dict_to_attr_map(copy.get());
    if (!map) {
      std::move(map).error().restore();
      PyErr_Clear();
      return not_exact(row);
    }
    if (has_reserved_attr(*map)) return not_exact(row);

    VKO_TRY(Owned norm, pack({u->get(), v->get(), copy.get()}));
    VKO_CHECK(py::check(PyList_Append(rows_.get(), norm.get())));
    auto key = std::minmax(*ui, *vi);
    if (!stage_.pairs.insert({key.first, key.second}).second) {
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
    if (PyDict_Size(copy.get()) >= 2) staged.mirror = std::move(copy);
    stage_.rows.push_back(std::move(staged));
    return RowOutcome::Ok;
  }

  static py::Result<RowOutcome> failed(Error e) {
    std::move(e).restore();
    return RowOutcome::Failed;
  }

  bool is_multi_;
  bool exact_int_enabled_;
  bool exact_active_ = false;
  Owned rows_;
  GraphExactIntAttrStage stage_;
};

}  // namespace

std::size_t UnorderedIntPairHash::operator()(
    const std::pair<std::int64_t, std::int64_t>& p) const noexcept {
  std::uint64_t h = static_cast<std::uint64_t>(p.first) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(p.second) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
  return static_cast<std::size_t>(h);
}

py::PyResult normalize_ctor_edge_item(PyObject* row, bool is_multi) {
  Py_ssize_t n = PyObject_Size(row);
  if (n < 0) return Error::raised();
  bool length_ok = is_multi ? (n >= 2 && n <= 4) : (n == 2 || n == 3);
  if (!length_ok) return plexanth_error("invalid constructor edge row");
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
    py::PyResult d = dict_updated_from(items[2].get());
    if (d) return pack({u, v, d->get()});
    if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError)) {
      return Error::raised();
    }
    PyErr_Clear();
    if (!hash_key_as_dict_would(items[2].get())) return Error::raised();
    return pack({u, v, items[2].get()});
  }
  if (!hash_key_as_dict_would(items[2].get())) return Error::raised();
  VKO_TRY(Owned d, dict_updated_from(items[3].get()));
  return pack({u, v, items[2].get(), d.get()});
}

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
  bool refused =
      PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError);
  PyErr_Clear();
  return refused && hashes(third);
}

py::Result<std::optional<MaterializedIteratorEdgeList>> materialize_iterator_edge_list(
    PyObject* data, bool is_multi, bool keyed, bool exact_int) {
  using Out = std::optional<MaterializedIteratorEdgeList>;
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
      first_accepted_by_keyed_stage = keyed_stage_accepts(row.get());
    }
    if (first && is_multi && keyed && !first_accepted_by_keyed_stage &&
        ctor_tuple_can_stream(row.get())) {
      Owned itertools = Owned::steal(PyImport_ImportModule("itertools"));
      if (!itertools) return Error::raised();
      VKO_TRY(Owned head, pack({row.get()}));
      Owned chain = Owned::steal(
          PyObject_CallMethod(itertools.get(), "chain", "OO", head.get(), it.get()));
      if (!chain) return Error::raised();
      return Out(MaterializedIteratorEdgeList{std::nullopt, std::move(chain)});
    }
    first = false;
    VKO_TRY(RowOutcome outcome, walk.process(row.get()));
    if (outcome == RowOutcome::Ok) continue;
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
  out.exact_int_stage = walk.take_stage();
  out.rows = walk.take_rows();
  if (first_accepted_by_keyed_stage) {
    // No keyed batch is built here: the rows go out as an iterator over the
    // list, as for a keyed input too short for a batch.
    out.rows = Owned::steal(PyObject_GetIter(out.rows.get()));
    if (!out.rows) return Error::raised();
  }
  return Out(std::move(out));
}

py::PyResult validate_ctor_edge_list(py::Args& a) {
  PyObject* data = a[0].get();
  VKO_TRY(bool is_multi, a.get<py::Bool>(1));
  auto result = [](bool valid, bool needs_conversion, bool endpoints_ok) {
    return pack({valid ? Py_True : Py_False, needs_conversion ? Py_True : Py_False,
                 endpoints_ok ? Py_True : Py_False});
  };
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
    if (endpoints_ok) {
      VKO_TRY(Owned u, item_at(row, 0));
      VKO_TRY(Owned v, item_at(row, 1));
      endpoints_ok = u.get() != Py_None && v.get() != Py_None && hashes(u.get()) && hashes(v.get());
    }
  }
  return result(true, needs_conversion, endpoints_ok);
}

}  // namespace _vko
