// Live attribute dicts made from stored attribute maps, the same for every
// graph class. A stored map lists its names in byte order; a dict whose
// caller-given order differs is kept as a live dict from its insertion on, so
// a dict made here shows the order the caller gave.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

// Makes one dict per stored map (an empty dict for none). A maker used for
// many dicts gives them one str object per attribute name, as dicts written
// from one literal share theirs: a listing that makes a dict per edge then
// pays for the values only.
class StoredDictMaker {
 public:
  py::PyResult operator()(const vko_runtime::AttrMap* stored);

 private:
  // The name's str object (borrowed from the maker), made at its first use.
  PyObject* name_str(std::string_view name);

  static constexpr std::size_t kMaxNames = 16;
  std::vector<std::pair<std::string, py::Owned>> names_;
};

// The live dict recorded under the endpoint pair `key` in a simple graph's
// table, else one made by `make` from what `stored()` finds (a stored map or
// null) and recorded from then on (new reference). `likely_new`: the caller
// expects no recorded dict (a listing that makes every edge's dict), so the
// pair is placed in one lookup.
template <class Stored>
py::PyResult live_pair_dict(MirrorMap<NamePair, py::Owned>& dicts, NamePairView key, Stored&& stored,
                            StoredDictMaker& make, bool likely_new = false) {
  if (likely_new) {
    auto [it, inserted] = dicts.try_emplace(NamePair(std::string(key.first), std::string(key.second)));
    if (!inserted) return it->second;
    py::PyResult d = make(stored());
    if (!d) {
      dicts.erase(it);  // the last entry: nothing moves
      return d;
    }
    it.value() = *d;
    return d;
  }
  if (!dicts.empty()) {
    auto it = dicts.find(key);
    if (it != dicts.end()) return it->second;
  }
  VKO_TRY(py::Owned d, make(stored()));
  dicts.insert(std::pair(NamePair(std::string(key.first), std::string(key.second)), d));
  return d;
}

}  // namespace _vko
