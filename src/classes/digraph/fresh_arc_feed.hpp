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
  // many, one helper thread groups the arcs published and another files the
  // node map (when the process may start them), each a chunk at a time; else
  // nothing starts and the fill groups them all after they are made. The
  // fill takes each part over where its helper left it, never waiting for a
  // helper to start; each part is taken once. Throws std::bad_alloc when the
  // feed cannot be made.
  FreshArcFeed(std::size_t n, const Arc* arcs, std::size_t room, std::size_t expected);
  // Takes the parts from the helpers (waiting for the chunk one is on, or
  // for one just started to make its part's room) and frees what the fill
  // did not take; a helper returns when it next runs.
  ~FreshArcFeed();
  FreshArcFeed(const FreshArcFeed&) = delete;
  FreshArcFeed& operator=(const FreshArcFeed&) = delete;

  // Whether the helpers were started (publish() is worth calling).
  bool running() const noexcept { return work_ != nullptr; }
  // The first `count` arcs are written and stay as they are from now on
  // (counts past the room are read as the room). The maker never waits.
  void publish(std::size_t count) noexcept;
  // Whether the grouping helper has grouped every arc published so far, or
  // has stopped; wakes it if it sleeps (a test waits on it; the maker never
  // asks).
  bool caught_up() const noexcept;

 private:
  friend class MultiDiGraph;
  struct Work;  // multidigraph_fresh.cpp
  std::shared_ptr<Work> work_;  // shared with the helpers until they return
};

}  // namespace vko_classes::digraph
