#include "mainwin/live/recent_sequences.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <random>
#include <unordered_set>

namespace qerno::mainwin {
namespace {

// The window against the plain model it replaces, a set beside a queue of the order:
// runs of consecutive numbers (the usual traffic), resends and replays of older ones,
// random and extreme numbers, in windows small enough to wrap many times.
TEST(RecentSequencesTest, RemembersWhatASetAndAQueueOfTheLastNumbersRemember) {
  for (const size_t capacity : {size_t{1}, size_t{3}, size_t{64}, size_t{1000}}) {
    SCOPED_TRACE(capacity);
    TRecentSequences window(capacity);
    std::unordered_set<int32_t> set;
    std::deque<int32_t> order;
    std::mt19937 random(static_cast<uint32_t>(capacity));
    int32_t next = INT32_MAX - 5000;  // runs through the wrap to negative numbers
    for (int step = 0; step < 200'000; ++step) {
      int32_t sequence = 0;
      switch (random() % 8) {
        case 0:  // resent
          sequence = static_cast<int32_t>(static_cast<uint32_t>(next) - static_cast<uint32_t>(random() % (2 * capacity + 2)));
          break;
        case 1: sequence = static_cast<int32_t>(random()); break;
        case 2: sequence = (random() % 2) != 0 ? INT32_MIN : 0; break;
        default:  // the next one; the counter wraps as the server's does
          sequence = next;
          next = static_cast<int32_t>(static_cast<uint32_t>(next) + 1);
      }
      ASSERT_EQ(window.Contains(sequence), set.count(sequence) != 0) << step;
      if (random() % 4 != 0) {
        window.Remember(sequence);
        if (set.insert(sequence).second) {
          order.push_back(sequence);
          if (order.size() > capacity) {
            set.erase(order.front());
            order.pop_front();
          }
        }
      }
      ASSERT_EQ(window.Count(), set.size()) << step;
    }
    for (const int32_t s : order) EXPECT_TRUE(window.Contains(s));
    window.Clear();
    EXPECT_EQ(window.Count(), 0u);
    for (const int32_t s : order) EXPECT_FALSE(window.Contains(s));
  }
}

}  // namespace
}  // namespace qerno::mainwin
