#pragma once
// Sparse storage of the cell grid: a directory of fixed-size sections allocated on first
// write, so that a grid of 10,001 rows holds nothing for rows never written.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qerno::quotetable {

// A negative index into sparse storage.
class EListError : public std::out_of_range {
 public:
  EListError() : std::out_of_range("SListIndexError") {}
};

// Index -> T, where a default-constructed T means "nothing stored". The directory grows as
// far as the highest index written (any index up to the grid's size limit fits), and the
// sections past the count go when it falls (Delete, Truncate): a list that takes entries at
// one end and loses them at the other keeps only the sections of what it holds.
template <typename T>
class TSparseList {
 public:
  // 16-slot sections for small grids, 256-slot ones for large.
  explicit TSparseList(bool large = false) : shift_(large ? 8 : 4) {}

  int32_t Count() const { return count_; }

  const T& Get(int32_t index) const {
    if (index < 0) throw EListError();
    static const T kEmpty{};
    const size_t section = static_cast<size_t>(index) >> shift_;
    if (section >= sections_.size() || !sections_[section]) return kEmpty;
    return (*sections_[section])[static_cast<size_t>(index) & Mask()];
  }

  // The slot for writing, its section created on demand.
  T& Slot(int32_t index) {
    if (index < 0) throw EListError();
    const size_t section = static_cast<size_t>(index) >> shift_;
    if (section >= sections_.size()) sections_.resize(section + 1);
    if (!sections_[section]) sections_[section] = std::make_unique<std::vector<T>>(size_t{1} << shift_);
    if (index >= count_) count_ = index + 1;
    return (*sections_[section])[static_cast<size_t>(index) & Mask()];
  }

  void Put(int32_t index, T value) { Slot(index) = std::move(value); }

  bool Has(int32_t index) const {
    if (index < 0) return false;
    const size_t section = static_cast<size_t>(index) >> shift_;
    return section < sections_.size() && sections_[section];
  }

  void Exchange(int32_t a, int32_t b) {
    if (a == b) return;
    T va = Take(a);
    T vb = Take(b);
    if (!IsEmpty(vb)) Put(a, std::move(vb));
    if (!IsEmpty(va)) Put(b, std::move(va));
  }

  // Shifts entries from index on up by one.
  void Insert(int32_t index, T value) {
    if (index < 0) throw EListError();
    for (int32_t i = count_; i > index; --i) MoveSlot(i - 1, i);
    if (count_ <= index) count_ = index;
    Put(index, std::move(value));
    if (count_ < index + 1) count_ = index + 1;
  }

  // Shifts entries from index on up by count, in one pass, leaving count empty entries.
  void InsertEmpty(int32_t index, int32_t count) {
    if (index < 0 || count < 0) throw EListError();
    if (count == 0 || index >= count_) return;
    for (int32_t i = count_ - 1; i >= index; --i) MoveSlot(i, i + count);
    count_ += count;
  }

  // Removes the entry and shifts later ones down by one.
  void Delete(int32_t index) {
    if (index < 0) throw EListError();
    if (index >= count_) return;
    Take(index);
    for (int32_t i = index + 1; i < count_; ++i) MoveSlot(i, i - 1);
    --count_;
    FreePastCount();
  }

  // Removes every entry from count on.
  void Truncate(int32_t count) {
    if (count < 0) throw EListError();
    if (count >= count_) return;
    for (int32_t i = count; i < count_ && (static_cast<size_t>(i) >> shift_) == (static_cast<size_t>(count) >> shift_); ++i) {
      Take(i);
    }
    count_ = count;
    FreePastCount();
  }

  // Sections allocated: what the list holds in memory beside its directory.
  size_t Sections() const {
    size_t n = 0;
    for (const auto& section : sections_) n += section ? 1 : 0;
    return n;
  }

  void Move(int32_t from, int32_t to) {
    if (from == to) return;
    T value = Take(from);
    Delete(from);
    Insert(to, std::move(value));
  }

  void Clear() {
    sections_.clear();
    count_ = 0;
  }

  // Calls fn(index, value) for every non-empty entry in index order; stops when fn
  // returns true.
  template <typename Fn>
  void ForAll(Fn&& fn) const {
    for (size_t s = 0; s < sections_.size(); ++s) {
      if (!sections_[s]) continue;
      const std::vector<T>& section = *sections_[s];
      for (size_t i = 0; i < section.size(); ++i) {
        if (IsEmpty(section[i])) continue;
        if (fn(static_cast<int32_t>((s << shift_) + i), section[i])) return;
      }
    }
  }

 private:
  size_t Mask() const { return (size_t{1} << shift_) - 1; }
  static bool IsEmpty(const T& v) { return v == T{}; }
  T Take(int32_t index) {
    if (!Has(index)) return T{};
    const size_t section = static_cast<size_t>(index) >> shift_;
    return std::exchange((*sections_[section])[static_cast<size_t>(index) & Mask()], T{});
  }
  // The sections wholly past the count hold nothing: they and the directory past them go.
  void FreePastCount() {
    const size_t keep = (static_cast<size_t>(count_) + Mask()) >> shift_;
    if (keep < sections_.size()) {
      sections_.resize(keep);
      if (sections_.capacity() > 2 * keep + 16) sections_.shrink_to_fit();
    }
  }
  void MoveSlot(int32_t from, int32_t to) {
    T v = Take(from);
    if (!IsEmpty(v)) Slot(to) = std::move(v);
    else if (Has(to)) Take(to);
  }

  int shift_;
  int32_t count_ = 0;
  std::vector<std::unique_ptr<std::vector<T>>> sections_;
};

}  // namespace qerno::quotetable
