// CopyOnWrite: a part of a store shared by the store's copies until one of
// them writes to it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace vko_classes {

// A map that copies of a store share until one of them writes to it. `*` and
// `->` only read, and never copy; a write goes through own(), which first makes
// the map the holder's own, copying it when another holder still shares it. A
// failed own() changes nothing, so a writer takes ownership of every map it
// will change before its first change. An empty holder (made or moved from)
// reads as an empty map.
// Holders of one map may live in stores used on different threads: the count
// is atomic, and a holder that finds itself the last one acquires what the
// others wrote before they let go. Once a holder knows the map is its own it
// remembers so until it is shared again, so a write then costs one test.
template <class T>
class CopyOnWrite {
 public:
  CopyOnWrite() noexcept = default;
  CopyOnWrite(T value) : p_(std::make_shared<T>(std::move(value))), owned_(true) {}  // NOLINT: converts
  // A copy shares the map: neither holder owns it any more.
  CopyOnWrite(const CopyOnWrite& o) noexcept : p_(o.p_) { o.owned_.store(false, std::memory_order_relaxed); }
  CopyOnWrite& operator=(const CopyOnWrite& o) noexcept {
    if (this != &o) {
      p_ = o.p_;
      o.owned_.store(false, std::memory_order_relaxed);
      owned_.store(false, std::memory_order_relaxed);
    }
    return *this;
  }
  CopyOnWrite(CopyOnWrite&& o) noexcept
      : p_(std::move(o.p_)), owned_(o.owned_.exchange(false, std::memory_order_relaxed)) {}
  CopyOnWrite& operator=(CopyOnWrite&& o) noexcept {
    if (this != &o) {
      p_ = std::move(o.p_);
      owned_.store(o.owned_.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
  }

  const T& operator*() const noexcept { return p_ ? *p_ : empty(); }
  const T* operator->() const noexcept { return &**this; }

  T& own() {
    if (owned_.load(std::memory_order_relaxed)) return *p_;
    return own_slow();
  }
  // Whether another holder still refers to the same map (reads only).
  bool shared() const noexcept { return p_ && p_.use_count() > 1; }
  // How many holders refer to the map (none without one).
  long holders() const noexcept { return p_ ? p_.use_count() : 0; }

 private:
  // Out of line: the copy it may make is large code that the callers'
  // fast path should not carry.
  [[gnu::noinline, gnu::cold]] T& own_slow() {
    if (!p_) {
      p_ = std::make_shared<T>();
    } else if (p_.use_count() > 1) {
      p_ = std::make_shared<T>(static_cast<const T&>(*p_));
    } else {
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    owned_.store(true, std::memory_order_relaxed);
    return *p_;
  }
  // Out of line: a read of a held map (every read but the first of a new
  // holder's) carries only the test.
  [[gnu::noinline, gnu::cold]] static const T& empty() noexcept {
    static const T none;
    return none;
  }
  std::shared_ptr<T> p_;
  mutable std::atomic<bool> owned_{false};  // p_ is this holder's alone
};

// Empties a part in two steps, so that nothing can fail once a store's first
// part has changed. Made before any change, it holds for a part still shared
// with a copy the empty value that will take its place (the only step that
// allocates: a shared part is never copied to be emptied); settle() puts that
// value in, or empties a part of the holder's own where it lies.
template <class T>
class EmptiedPart {
 public:
  template <class Make>
  EmptiedPart(CopyOnWrite<T>& part, Make&& make_empty) : part_(part) {
    if (part.shared()) fresh_.emplace(std::forward<Make>(make_empty)(*part));
  }
  template <class EmptyInPlace>
  void settle(EmptyInPlace&& empty_in_place) {
    if (fresh_) {
      part_ = std::move(*fresh_);
    } else {
      std::forward<EmptyInPlace>(empty_in_place)(part_.own());
    }
  }

 private:
  CopyOnWrite<T>& part_;
  std::optional<CopyOnWrite<T>> fresh_;
};

// Empties a part no later write needs room in: one still shared is let go (it
// reads as empty; the next write makes it), one of the holder's own and not
// empty is emptied where it lies. Allocates nothing.
template <class T, class EmptyInPlace>
void let_go_or_empty(CopyOnWrite<T>& part, EmptyInPlace&& empty_in_place) {
  if (part.shared()) {
    part = CopyOnWrite<T>();
  } else if (!part->empty()) {
    std::forward<EmptyInPlace>(empty_in_place)(part.own());
  }
}

}  // namespace vko_classes
