/*
 * Keeps one owned weight reference per edge in a vector indexed by storage position, with the
 * names in a small side table. Writing takes two steps: make_room does the allocating and may
 * refuse or fail, then put fills the slot without failing. Removals hand the dropped references to
 * the caller instead of releasing them, and finish with trim, which keeps the vectors and the name
 * table in step. New entries add to a budget that remove_stable spends.
 */
#include "python/classes/weight_column.hpp"

#include "python/classes/collector_hold.hpp"

#include <algorithm>
#include <new>

namespace _vko {

namespace {

// Whether two exact strs spell the same text (no Python code runs).
bool same_text(PyObject* a, PyObject* b) noexcept {
  return a == b || PyUnicode_Compare(a, b) == 0;
}

}  // namespace

// Needs a position that holds an entry, since name_at does no bounds check. A name that cannot be
// encoded as UTF-8 counts as a mismatch, and its error is cleared.
PyObject* WeightColumn::value_for(std::size_t pos, std::string_view name) const noexcept {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name_at(pos), &size);
  if (!text) {
    PyErr_Clear();
    return nullptr;
  }
  return std::string_view(text, static_cast<std::size_t>(size)) == name ? values_[pos] : nullptr;
}

// Compares by identity, so two equal strs that are distinct objects take two places in the table.
std::size_t WeightColumn::find_name(PyObject* name) const noexcept {
  for (std::size_t k = 0; k < names_.size(); ++k)
    if (names_[k].get() == name) return k;
  return names_.size();
}

py::Result<bool> WeightColumn::make_room(std::size_t pos, PyObject* name) {
  // An occupied position needs no growth. Here text decides, not identity, because put keeps the
  // old name object and swaps only the weight.
  if (has(pos)) return same_text(name_at(pos), name);
  const std::size_t index = find_name(name);
  // A new name needs an index below 255, so the last one admitted gets 254, which fits the
  // one-byte elements of name_of_.
  if (index == names_.size() && index >= kMaxNames) return false;
  try {
    if (index == names_.size()) names_.reserve(index + 1);
    // From a second name on, every position names its own. name_of_ grows
    // first: a failure after it leaves it longer than values_, never shorter.
    const std::size_t positions = std::max(values_.size(), pos + 1);
    // Filling with 0 is right for entries already held, as they all used names_[0]. With five
    // entries under one name, a second name at position 5 makes six zeros here, and put then
    // writes 1 into the last.
    if (names_.size() > 1 || (index == names_.size() && index > 0)) name_of_.resize(positions, 0);
    values_.resize(positions, nullptr);
  } catch (const std::bad_alloc&) {
    return py::Error::no_memory();
  }
  return true;
}

py::Owned WeightColumn::put(std::size_t pos, PyObject* name, PyObject* w) noexcept {
  // Replacing a weight leaves count_ and budget_ alone; only a new entry raises them.
  if (has(pos)) return py::Owned::steal(std::exchange(values_[pos], Py_NewRef(w)));
  std::size_t index = find_name(name);
  if (index == names_.size()) names_.push_back(py::Owned::borrow(name));  // room made
  if (names_.size() > 1) name_of_[pos] = static_cast<std::uint8_t>(index);
  values_[pos] = Py_NewRef(w);
  ++count_;
  // Saturates at SIZE_MAX instead of wrapping round to a small budget.
  budget_ = budget_ > SIZE_MAX - kStablePasses ? SIZE_MAX : budget_ + kStablePasses;
  return py::Owned();
}

py::PyResult WeightColumn::dict_at(std::size_t pos) const {
  // Making the dict may run the collector, and a finaliser there may take
  // this very entry: it runs once the dict holds the entry.
  if (!has(pos)) return py::Error::panic("the weight column holds no entry at this position");
  CollectorHold collector;
  collector.pause();
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_SetItem(d.get(), name_at(pos), values_[pos])));
  return d;
}

void WeightColumn::trim() noexcept {
  while (!values_.empty() && !values_.back()) values_.pop_back();
  if (count_ == 0) {
    // Released by the caller's references or here: no Python code of the
    // graph's runs for an exact str.
    names_.clear();
    name_of_.clear();
  } else if (names_.size() > 1) {
    // Cuts the name indices to the length values_ has just been trimmed to, since both are indexed
    // by the same position.
    name_of_.resize(values_.size());
  }
}

// The position must hold an entry: count_ is lowered without a check.
py::Owned WeightColumn::take(std::size_t pos) noexcept {
  py::Owned w = py::Owned::steal(std::exchange(values_[pos], nullptr));
  --count_;
  trim();
  return w;
}

py::Owned WeightColumn::remove_swap(std::size_t pos, std::size_t last) noexcept {
  py::Owned w;
  if (has(pos)) {
    w = py::Owned::steal(std::exchange(values_[pos], nullptr));
    --count_;
  }
  // When `last` lies past the column, the moved edge had no entry, so `pos` rightly stays null.
  // When `pos` is `last`, nothing moves.
  if (pos != last && last < values_.size()) {
    values_[pos] = std::exchange(values_[last], nullptr);
    if (names_.size() > 1) name_of_[pos] = name_of_[last];
  }
  trim();
  return w;
}

void WeightColumn::remove_stable(const std::vector<std::size_t>& gone, std::vector<py::Owned>& released,
                                 std::size_t cost) noexcept {
  budget_ -= std::min(budget_, cost);
  const bool named = names_.size() > 1;
  auto next = gone.begin();
  // Positions before the first gone one stay where they are. With five positions and `gone` {1,
  // 3}, slot 2 moves to 1 and slot 4 to 2, leaving a length of 3.
  std::size_t out = gone.empty() ? values_.size() : std::min(gone.front(), values_.size());
  for (std::size_t pos = out; pos < values_.size(); ++pos) {
    if (next != gone.end() && *next == pos) {
      ++next;
      if (values_[pos]) {
        released.push_back(py::Owned::steal(std::exchange(values_[pos], nullptr)));  // room made
        --count_;
      }
      continue;
    }
    values_[out] = std::exchange(values_[pos], nullptr);
    if (named) name_of_[out] = name_of_[pos];
    ++out;
  }
  values_.resize(out);  // shrinks: allocates nothing
  trim();
}

void WeightColumn::clear() noexcept {
  for (PyObject*& v : values_) py::Owned::steal(std::exchange(v, nullptr));
  values_ = {};
  name_of_ = {};
  names_ = {};
  count_ = 0;
  budget_ = 0;
}

py::Result<WeightColumn> WeightColumn::copy() const {
  WeightColumn out;
  try {
    out.values_ = values_;
    out.name_of_ = name_of_;
    out.names_ = names_;
  } catch (const std::bad_alloc&) {
    // The pointers copied so far carry no references of their own yet. They must be forgotten
    // before `out` is destroyed, or clear() would release references that belong to this column.
    out.values_ = {};
    return py::Error::no_memory();
  }
  for (PyObject* v : out.values_) Py_XINCREF(v);
  out.count_ = count_;
  out.budget_ = budget_;
  return out;
}

// Reports the weights and names the column owns to the cycle collector; Py_VISIT skips null slots.
int WeightColumn::traverse(visitproc visit, void* arg) const {
  for (PyObject* v : values_) Py_VISIT(v);
  for (const py::Owned& n : names_) Py_VISIT(n.get());
  return 0;
}

}  // namespace _vko
