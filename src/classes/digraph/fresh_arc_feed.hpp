// FreshArcFeed: the arcs of a fresh directed multigraph fill over the nodes
// "0" .. "n-1" grouped by pair while their maker is still making them, so
// that MultiDiGraph::fill_fresh_int_arcs is left only the arcs made last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vko_classes::digraph {

class MultiDiGraph;

class FreshArcFeed {
 public:
  using Arc = std::pair<std::uint32_t, std::uint32_t>;

  // A feed for a fill of `n` nodes whose arcs are written in order from
  // `arcs` on, into room for `room` arcs that stays where it is (and is not
  // freed) while the feed lives. Around `expected` arcs are expected: over
  // many, the node map is filed and the arcs are grouped on two threads of
  // their own (when the process may start them); else nothing starts and the
  // fill groups them all after they are made. Throws std::bad_alloc when the
  // feed's parts cannot be made.
  FreshArcFeed(std::size_t n, const Arc* arcs, std::size_t room, std::size_t expected);
  // Stops the threads (waiting for the block they are on) and frees what
  // the fill did not take.
  ~FreshArcFeed();
  FreshArcFeed(const FreshArcFeed&) = delete;
  FreshArcFeed& operator=(const FreshArcFeed&) = delete;

  // Whether the threads run (publish() is worth calling).
  bool running() const noexcept { return work_ != nullptr; }
  // The first `count` arcs are written and stay as they are from now on
  // (counts past the room are read as the room). The maker never waits.
  void publish(std::size_t count) noexcept;

 private:
  friend class MultiDiGraph;
  struct Work;  // multidigraph_fresh.cpp
  std::shared_ptr<Work> work_;  // shared with the helpers until they return
};

}  // namespace vko_classes::digraph
