#include "python/classes/held_dicts.hpp"

namespace _vko {

namespace {

// Levels of containers followed below the graph's own fields: outer dict,
// row, key dict is the deepest chain the caches build.
constexpr int kFollowDepth = 3;

bool plain_container(PyObject* o) {
  return PyDict_CheckExact(o) || PyList_CheckExact(o) || PyTuple_CheckExact(o);
}

traverseproc traverse_of(PyObject* o) {
  return reinterpret_cast<traverseproc>(PyType_GetSlot(Py_TYPE(o), Py_tp_traverse));
}

}  // namespace

void ReferenceCensus::leave_closed(PyObject* o) {
  if (o) entries_.try_emplace(key_of(o)).first->closed = true;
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
  Entry* e = container ? self.entries_.try_emplace(key_of(o)).first : self.entries_.find(key_of(o));
  if (!e) return 0;
  ++e->refs;
  if (!e->closed && !e->followed && self.depth_ < kFollowDepth) {
    e->followed = true;
    self.pending_.emplace_back(o, self.depth_ + 1);
  }
  return 0;
}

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
  for (const auto& [key, e] : entries_) {
    auto* o = reinterpret_cast<PyObject*>(static_cast<std::uintptr_t>(key));
    if (e.followed && Py_REFCNT(o) > static_cast<Py_ssize_t>(e.refs)) pending_.emplace_back(o, 0);
  }
  for (const auto& [o, depth] : pending_) entries_.find(key_of(o))->in_held = true;
  drain(&ReferenceCensus::mark_visit);
}

int ReferenceCensus::mark_visit(PyObject* o, void* census) {
  auto& self = *static_cast<ReferenceCensus*>(census);
  if (!o) return 0;
  Entry* e = self.entries_.find(key_of(o));
  if (!e) {
    // A container of one reference, followed without an entry.
    if (plain_container(o) && Py_REFCNT(o) == 1 && self.depth_ < kFollowDepth)
      self.pending_.emplace_back(o, self.depth_ + 1);
    return 0;
  }
  if (e->in_held) return 0;
  e->in_held = true;
  if (e->followed) self.pending_.emplace_back(o, 0);
  return 0;
}

bool ReferenceCensus::held(PyObject* o) const {
  const Entry* e = entries_.find(key_of(o));
  return !e || e->in_held || Py_REFCNT(o) > static_cast<Py_ssize_t>(e->refs);
}

}  // namespace _vko
