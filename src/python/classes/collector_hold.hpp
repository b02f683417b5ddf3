// A pause of the cyclic collector that gives it back as the caller had it.
#pragma once

#include <Python.h>

#include <utility>

namespace _vko {

// Pauses the cyclic collector on request and gives it back as the caller had
// it on resume() and at the end. Every item that stays in the graph brings
// dicts the collector would walk again and again; while caller code runs (an
// iterator, a __hash__ or __eq__, a conversion hook) the collector is the
// caller's.
class CollectorHold {
 public:
  CollectorHold() = default;
  CollectorHold(CollectorHold&& other) noexcept
      : paused_(std::exchange(other.paused_, false)), was_enabled_(other.was_enabled_) {}
  CollectorHold(const CollectorHold&) = delete;
  CollectorHold& operator=(const CollectorHold&) = delete;
  CollectorHold& operator=(CollectorHold&&) = delete;
  ~CollectorHold() { resume(); }

  void pause() noexcept {
    if (paused_) return;
    was_enabled_ = PyGC_Disable() != 0;
    paused_ = true;
  }
  void resume() noexcept {
    if (!paused_) return;
    if (was_enabled_) PyGC_Enable();
    paused_ = false;
  }

 private:
  bool paused_ = false;
  bool was_enabled_ = false;
};

}  // namespace _vko
