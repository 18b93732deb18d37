/*
 * Drives the pointer queues, the pollable counting semaphore and the two locked lists directly,
 * some of them from several threads. The containers are given the addresses of the tests' own
 * values, so most expectations compare pointers, and those values must stay in place while a
 * container is used. Where there is a semaphore, a push or an add releases it once and a pop
 * leaves it alone. Taking a permit and taking an item are therefore two steps, and a consumer
 * acquires first and pops second.
 */
#include "service20/sync_queues.h"
#include "support/deadline_scale.h"
#include "support/no_wait.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

namespace qerno::service {
namespace {

// The zero timeout makes poll report the state at this instant. Nothing ready (0) and a failed
// call (-1) both read as not readable.
bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

TEST(Queues, FirstInFirstOutAndEmptyPopDoesNotWait) {
  int items[3] = {1, 2, 3};
  TBorlandQueue<int> plain;
  TBorlandQueue<int> withSemaphore(true);
  for (TBorlandQueue<int>* queue : {&plain, &withSemaphore}) {
    qerno::test::WallTimer start;
    EXPECT_EQ(queue->Pop(), nullptr);
    EXPECT_TRUE(start.DidNotWait());
    for (int& item : items) EXPECT_TRUE(queue->Push(&item));
    EXPECT_EQ(queue->Pop(), &items[0]);
    EXPECT_EQ(queue->Pop(), &items[1]);
    EXPECT_EQ(queue->Pop(), &items[2]);
    EXPECT_EQ(queue->Pop(), nullptr);
  }
  EXPECT_EQ(plain.Semaphore(), nullptr);
  // Three pushes released the semaphore three times.
  ASSERT_NE(withSemaphore.Semaphore(), nullptr);
  // The items are all popped by now and the count is still 3, because Pop takes no permit. Code
  // that pops without acquiring leaves permits behind that later wake a waiter for nothing.
  EXPECT_EQ(withSemaphore.Semaphore()->Count(), 3);
}

TEST(Queues, ConsumerWaitsOnTheSemaphoreThenPops) {
  TFIFOSemaQueue<int> queue;
  constexpr int kItems = 2000;
  std::vector<int> values(kItems);
  std::vector<int> got;
  std::thread consumer([&] {
    while (static_cast<int>(got.size()) < kItems) {
      // One permit stands for one pushed item, so after a successful Acquire the pop must find
      // something. A failed ASSERT returns from this lambda only; the size check after the join
      // then reports the missing items.
      ASSERT_TRUE(queue.Semaphore().Acquire(5000));
      int* item = queue.Pop();
      ASSERT_NE(item, nullptr);
      got.push_back(*item);
    }
  });
  for (int i = 0; i < kItems; ++i) {
    // The value is written before its address is pushed, since the consumer may read it at once.
    // The vector has its full size from the start, so no address moves.
    values[i] = i;
    ASSERT_TRUE(queue.Push(&values[i]));
  }
  consumer.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(got[i], i);
  EXPECT_FALSE(queue.Semaphore().TryAcquire());
}

TEST(PollSemaphoreTest, JoinsAPollSetAndKeepsItsMaximum) {
  PollSemaphore semaphore(2);
  ASSERT_TRUE(semaphore.Valid());
  EXPECT_FALSE(Readable(semaphore.fd()));
  EXPECT_FALSE(semaphore.Acquire(10));
  EXPECT_TRUE(semaphore.Release());
  EXPECT_TRUE(Readable(semaphore.fd()));
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release());  // past the maximum of 2
  EXPECT_EQ(semaphore.Count(), 2);
  EXPECT_TRUE(semaphore.TryAcquire());
  // A zero timeout still takes a permit that is there. This is the second of the two, so the next
  // try fails and the descriptor stops being readable.
  EXPECT_TRUE(semaphore.Acquire(0));
  EXPECT_FALSE(semaphore.TryAcquire());
  EXPECT_FALSE(Readable(semaphore.fd()));
}

TEST(ThrdsafeList, AddDeleteAndBadIndexes) {
  int items[5] = {};
  TThrdsafeList<int> list;
  EXPECT_FALSE(list.HasSemaphore());
  list.Lock();
  for (int& item : items) list.Add(&item, false);
  EXPECT_EQ(list.Add(&items[3], true), 3);  // already present: its index, nothing added
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Add(&items[3], false), 5);  // without the flag it is added again
  list.Unlock();
  EXPECT_EQ(list.GetItem(-1), nullptr);
  // Six entries are held, at 0 to 5, so 6 is the first index past the end. Reads there give null
  // and deletes change nothing.
  EXPECT_EQ(list.GetItem(6), nullptr);
  list.Delete(6, true);
  list.Delete(-1, true);
  EXPECT_EQ(list.Count(), 6);
  list.Delete(0, true);
  EXPECT_EQ(list.GetItem(0), &items[1]);
  EXPECT_EQ(list.Count(), 5);

  TThrdsafeList<int> signalled(true);
  ASSERT_TRUE(signalled.HasSemaphore());
  signalled.Add(&items[0], false);
  EXPECT_TRUE(signalled.Semaphore()->TryAcquire());
}

TEST(SafeHashList, AddReplaceAndFindWithoutCase) {
  int first = 1, second = 2;
  TSafeHashList<int> list;
  EXPECT_TRUE(list.Add("abc", &first, true, false));
  EXPECT_FALSE(list.Add("ABC", &second, true, false));
  EXPECT_EQ(list.Find("Abc", false), &first);
  // The last argument decides what happens to a key already present: false refuses the new object,
  // true puts it in place of the old one. The count stays 1 either way.
  EXPECT_TRUE(list.Add("aBc", &second, true, true));
  EXPECT_EQ(list.Find("ABC", false), &second);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetKey(0), "abc");  // the key keeps its first spelling
  EXPECT_EQ(list.Find("abd", false), nullptr);
}

TEST(SafeHashList, RemovalKeepsTheIndexRight) {
  int values[4] = {10, 11, 12, 13};
  const char* keys[4] = {"k0", "k1", "k2", "k3"};
  TSafeHashList<int> list;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(list.Add(keys[i], &values[i], false, false));

  EXPECT_FALSE(list.Delete(-1, true));
  EXPECT_FALSE(list.Delete(4, true));
  EXPECT_EQ(list.Count(), 4);

  EXPECT_TRUE(list.Delete(0, true));
  // With k0 gone, k1 to k3 have moved down to 0 to 2. Removing k1 through Find moves them again,
  // which leaves k2 at 0 and k3 at 1.
  EXPECT_EQ(list.Find("K1", true), &values[1]);  // found and removed
  EXPECT_FALSE(list.Remove("k1"));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetKey(0), "k2");
  EXPECT_EQ(list.GetObject(1), &values[3]);
  EXPECT_EQ(list.GetObject(2), nullptr);
  EXPECT_EQ(list.GetKey(-1), "");
  // Later entries are still found at their moved positions.
  EXPECT_TRUE(list.Remove("K3"));
  EXPECT_EQ(list.Find("k2", false), &values[2]);
  EXPECT_TRUE(list.Add("k3", &values[3], true, false));
  EXPECT_EQ(list.Find("k3", false), &values[3]);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("k2", false), nullptr);
}

TEST(SafeHashList, HolderOfTheLockMayCallLockingOperations) {
  int value = 7;
  TSafeHashList<int> list;
  // The same thread calls Add and Find while it holds the lock; a lock that its owner could not
  // take again would hang here.
  list.Lock();
  EXPECT_TRUE(list.Add("key", &value, true, false));
  EXPECT_EQ(list.Find("KEY", false), &value);
  list.Unlock();
}

TEST(SafeHashList, ConcurrentAddsAndFinds) {
  TSafeHashList<int> list;
  std::vector<int> values(4000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has 1000 keys of its own (thread 2 has 2000 to 2999) and looks each one up
      // right after adding it, while the others may be changing the list.
      for (int i = t * 1000; i < (t + 1) * 1000; ++i) {
        list.Add("key" + std::to_string(i), &values[i], true, false);
        EXPECT_EQ(list.Find("KEY" + std::to_string(i), false), &values[i]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list.Count(), 4000);
}

}  // namespace
}  // namespace qerno::service
