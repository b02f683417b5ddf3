#include "python/classes/held_dicts.hpp"

#include "python/lib/plain_attr_dict.hpp"

namespace _vko {

namespace {

// Levels of containers followed below the graph's own fields: outer dict,
// row, key dict is the deepest chain the caches build.
constexpr int kFollowDepth = 3;

bool plain_container(PyObject* o) {
  return PyDict_CheckExact(o) || PyList_CheckExact(o) || PyTuple_CheckExact(o);
}

std::size_t pointer_hash(const PyObject* o) {
  auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(o));
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

}  // namespace

bool live_dict_shows(PyObject* d, const vko_runtime::AttrMap* stored) {
  return stored ? plain_dict_equals_map(d, *stored) : PyDict_Size(d) == 0;
}

ReferenceCensus::ReferenceCensus(std::size_t expected) {
  std::size_t size = 64;
  while (size < 2 * expected) size *= 2;
  slots_.resize(size);
}

// Open addressing over a power-of-two table, at most half full.
ReferenceCensus::Slot& ReferenceCensus::slot(PyObject* o) {
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = pointer_hash(o) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.obj == o) return s;
    if (!s.obj) {
      s.obj = o;
      ++used_;
      return s;
    }
  }
}

const ReferenceCensus::Slot* ReferenceCensus::find(PyObject* o) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = pointer_hash(o) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.obj == o) return &s;
    if (!s.obj) return nullptr;
  }
}

ReferenceCensus::Slot* ReferenceCensus::find(PyObject* o) {
  return const_cast<Slot*>(static_cast<const ReferenceCensus*>(this)->find(o));
}

void ReferenceCensus::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.obj) continue;
    std::size_t i = pointer_hash(s.obj) & mask;
    while (slots_[i].obj) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void ReferenceCensus::leave_closed(PyObject* o) {
  if (o) slot(o).closed = true;
}

int ReferenceCensus::close_visit(PyObject* o, void* census) {
  static_cast<ReferenceCensus*>(census)->leave_closed(o);
  return 0;
}

// Only closed objects (the live dicts among them) and plain containers are
// counted: nothing else can hold a live dict on the graph's behalf. A
// container inside a followed one whose one reference is the one being
// counted (the tuples of a cached listing) can be neither held nor met again,
// nor be closed (a closed object is held by the graph field that closed it):
// it is followed without an entry.
int ReferenceCensus::count_visit(PyObject* o, void* census) {
  auto& self = *static_cast<ReferenceCensus*>(census);
  if (!o) return 0;
  const bool container = plain_container(o);
  // Tuples among the graph's own fields are node display objects, which hash
  // and so hold no dict: not followed (were one to, its dicts would count as
  // held, never wrongly as let go).
  if (container && self.depth_ == 0 && PyTuple_CheckExact(o)) return 0;
  if (container && self.depth_ > 0 && Py_REFCNT(o) == 1) {
    if (self.depth_ < kFollowDepth) self.pending_.emplace_back(o, self.depth_ + 1);
    return 0;
  }
  Slot* s = container ? &self.slot(o) : self.find(o);
  if (!s) return 0;
  ++s->refs;
  if (!s->closed && !s->followed && self.depth_ < kFollowDepth) {
    s->followed = true;
    self.pending_.emplace_back(o, self.depth_ + 1);
  }
  return 0;
}

namespace {

traverseproc traverse_of(PyObject* o) {
  return reinterpret_cast<traverseproc>(PyType_GetSlot(Py_TYPE(o), Py_tp_traverse));
}

}  // namespace

// Traverses the pending containers (and those the visits add) with `visit`.
void ReferenceCensus::drain(visitproc visit) {
  while (!pending_.empty()) {
    auto [o, depth] = pending_.back();
    pending_.pop_back();
    if (traverseproc traverse = traverse_of(o)) {
      depth_ = depth;
      traverse(o, visit, this);
    }
  }
  depth_ = 0;
}

void ReferenceCensus::follow() {
  drain(&ReferenceCensus::count_visit);
  // A followed container Python holds: everything it holds, down the
  // followed containers, is held as well.
  for (Slot& s : slots_) {
    if (s.obj && s.followed && !s.in_held && Py_REFCNT(s.obj) > static_cast<Py_ssize_t>(s.refs)) {
      s.in_held = true;
      pending_.emplace_back(s.obj, 0);
    }
  }
  drain(&ReferenceCensus::mark_visit);
}

int ReferenceCensus::mark_visit(PyObject* o, void* census) {
  auto& self = *static_cast<ReferenceCensus*>(census);
  if (!o) return 0;
  Slot* s = self.find(o);
  if (!s) {
    // A container of one reference, followed without an entry.
    if (plain_container(o) && Py_REFCNT(o) == 1 && self.depth_ < kFollowDepth)
      self.pending_.emplace_back(o, self.depth_ + 1);
    return 0;
  }
  if (s->in_held) return 0;
  s->in_held = true;
  if (s->followed) self.pending_.emplace_back(o, 0);
  return 0;
}

bool ReferenceCensus::held(PyObject* o) const {
  const Slot* s = find(o);
  return !s || s->in_held || Py_REFCNT(o) > static_cast<Py_ssize_t>(s->refs);
}

}  // namespace _vko
