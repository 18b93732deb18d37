#pragma once
// The batch numbers applied lately in a session: a batch resent or replayed is
// acknowledged again but never applied again. Every live datagram asks and adds, so the
// window is a fixed table with no allocation per batch: an open-addressing set with
// linear probing (twice as many slots as numbers, so probes stay short) beside a ring of
// the numbers in the order they came, the oldest forgotten when the window is full.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qerno::mainwin {

class TRecentSequences {
 public:
  // capacity: how many distinct numbers are remembered (1 to 2^30).
  explicit TRecentSequences(size_t capacity) : ring_(capacity) {
    size_t size = 2;
    unsigned bits = 1;
    for (; size < 2 * capacity; size *= 2) ++bits;
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    shift_ = 32 - bits;
  }

  bool Contains(int32_t sequence) const {
    for (size_t at = Home(sequence);; at = (at + 1) & mask_) {
      if (slots_[at] == kEmpty) return false;
      if (slots_[at] == sequence) return true;
    }
  }

  // Adds a number not yet remembered; a remembered one stays where it is in the order.
  void Remember(int32_t sequence) {
    if (Contains(sequence)) return;
    // The oldest goes first, so that the table never holds more than the window.
    if (count_ == ring_.size()) {
      Erase(ring_[oldest_]);
      oldest_ = (oldest_ + 1) % ring_.size();
      --count_;
    }
    size_t at = Home(sequence);
    while (slots_[at] != kEmpty) at = (at + 1) & mask_;
    slots_[at] = sequence;
    ring_[(oldest_ + count_) % ring_.size()] = sequence;
    ++count_;
  }

  void Clear() {
    slots_.assign(slots_.size(), kEmpty);
    count_ = 0;
    oldest_ = 0;
  }

  size_t Count() const { return count_; }

 private:
  // A slot holds a number as 64 bits, so that no 32-bit number is taken for "empty".
  static constexpr int64_t kEmpty = INT64_MIN;

  size_t Home(int32_t sequence) const {
    // The high bits of a multiplicative hash: consecutive numbers spread over the table.
    return static_cast<size_t>((static_cast<uint32_t>(sequence) * 0x9E3779B1u) >> shift_) & mask_;
  }

  // Removes a remembered number, moving back the numbers of its probe run that would
  // otherwise no longer be found.
  void Erase(int32_t sequence) {
    size_t hole = Home(sequence);
    while (slots_[hole] != sequence) hole = (hole + 1) & mask_;
    for (size_t next = (hole + 1) & mask_; slots_[next] != kEmpty; next = (next + 1) & mask_) {
      const size_t home = Home(static_cast<int32_t>(slots_[next]));
      // The number at `next` stays unless its home lies cyclically outside (hole, next].
      const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (stays) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = kEmpty;
  }

  std::vector<int64_t> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 31;
  std::vector<int32_t> ring_;  // the numbers, the oldest at oldest_
  size_t oldest_ = 0;
  size_t count_ = 0;
};

}  // namespace qerno::mainwin
