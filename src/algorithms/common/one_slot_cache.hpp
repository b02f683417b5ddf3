// A process-wide cache of one entry: the last value built, under the key of
// the graph state it was built from. A value stays valid for whoever holds
// it after the slot moves on; the one it replaces is freed outside the lock
// (unless a caller still holds it). Builds run without the lock: two threads
// building at once both succeed and the later replacement stays.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vko_algorithms {

template <class Key, class Value>
class OneSlotCache {
 public:
  // The held value when its key equals `key`, else null.
  std::shared_ptr<const Value> find(const Key& key) {
    std::lock_guard lock(mutex_);
    if (slot_ && slot_->first == key) return slot_->second;
    return nullptr;
  }

  void put(Key key, std::shared_ptr<const Value> value) {
    // Declared before the guard, so freed after the lock is let go.
    std::optional<std::pair<Key, std::shared_ptr<const Value>>> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(slot_, std::pair(std::move(key), std::move(value)));
  }

 private:
  std::mutex mutex_;
  std::optional<std::pair<Key, std::shared_ptr<const Value>>> slot_;
};

}  // namespace vko_algorithms
