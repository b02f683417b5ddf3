// Two parts of a fill run beside each other: which failure comes back, and
// that both parts are done by then, on two threads and on one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "classes/beside_thread.hpp"
#include "runtime/worker_threads.hpp"

namespace {

struct BesideCase {
  bool side_throws;
  bool rest_throws;
  const char* want;  // the failure that comes back, "" for none
};

const BesideCase kBesideCases[] = {
    {false, false, ""}, {true, false, "side"}, {false, true, "rest"}, {true, true, "rest"}};

TEST(BesideThread, BothPartsFinishAndOneFailureComesBack) {
  const bool two_threads = vko_runtime::processors_allowed() > 1 && vko_runtime::allocations_are_not_refused();
  for (const bool threaded : {false, true}) {
    for (const BesideCase& c : kBesideCases) {
      std::atomic<bool> side_done{false};
      std::atomic<bool> rest_done{false};
      std::thread::id side_thread;
      const auto side = [&] {
        side_thread = std::this_thread::get_id();
        // Slower than the rest, so a return before it is done shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        side_done = true;
        if (c.side_throws) throw std::runtime_error("side");
      };
      const auto rest = [&] {
        rest_done = true;
        if (c.rest_throws) throw std::runtime_error("rest");
      };
      std::string got;
      try {
        vko_classes::run_beside(threaded, side, rest);
      } catch (const std::runtime_error& e) {
        got = e.what();
      }
      const std::string where = std::string(threaded ? "threaded" : "one thread") + ", side throws " +
                                std::to_string(c.side_throws) + ", rest throws " + std::to_string(c.rest_throws);
      EXPECT_EQ(got, c.want) << where;
      EXPECT_TRUE(side_done) << where;
      EXPECT_TRUE(rest_done) << where;
      EXPECT_EQ(side_thread != std::this_thread::get_id(), threaded && two_threads) << where;
    }
  }
}

}  // namespace
