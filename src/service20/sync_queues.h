#pragma once
// Containers that hand pointers between the 2.0 client's network threads, its keep-alive
// thread and the GUI thread. Each has one lock of its own and never takes another while
// holding it. They hold pointers owned by their users and never free an item.
//
// The lock is recursive, so code that holds it through Lock() may still call the
// operations that lock for themselves.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qerno::service {

// A counting semaphore whose descriptor can join a poll set: the descriptor is readable
// while the count is above zero. Take the count only through TryAcquire or Acquire.
class PollSemaphore {
public:
  static constexpr int64_t kDefaultMaximum = 0x7FFFFFFF;

  explicit PollSemaphore(int64_t maximum = kDefaultMaximum);
  ~PollSemaphore();
  PollSemaphore(const PollSemaphore&) = delete;
  PollSemaphore& operator=(const PollSemaphore&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Raises the count by n; false (and no change) when that would pass the maximum.
  bool Release(uint32_t n = 1);
  // Takes one count without waiting; false when the count is zero.
  bool TryAcquire();
  // Waits up to timeoutMs (negative: without limit) for one count.
  bool Acquire(int timeoutMs);
  int64_t Count() const { return count_.load(); }

private:
  int fd_ = -1;
  int64_t maximum_;
  std::atomic<int64_t> count_{0};
};

// A first-in first-out queue of pointers.
template <typename T = void>
class TBorlandQueue {
public:
  // With a semaphore, every successful Push releases it by one.
  explicit TBorlandQueue(bool withSemaphore = false)
      : semaphore_(withSemaphore ? std::make_unique<PollSemaphore>() : nullptr) {}

  // false only when the item could not be stored.
  bool Push(T* item) {
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      try {
        items_.push_back(item);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    if (semaphore_) semaphore_->Release();
    return true;
  }

  // The oldest item, removed; nullptr at once when the queue is empty.
  T* Pop() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (items_.empty()) return nullptr;
    T* item = items_.front();
    items_.pop_front();
    return item;
  }

  size_t Count() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return items_.size();
  }

  PollSemaphore* Semaphore() const { return semaphore_.get(); }

private:
  mutable std::recursive_mutex lock_;
  std::deque<T*> items_;
  std::unique_ptr<PollSemaphore> semaphore_;
};

// A first-in first-out queue with a semaphore that a consumer waits on before it pops: the
// queue above with its semaphore.
template <typename T = void>
class TFIFOSemaQueue {
public:
  TFIFOSemaQueue() = default;

  // Stores the item, then signals.
  bool Push(T* item) { return queue_.Push(item); }
  T* Pop() { return queue_.Pop(); }

  void Signal() { queue_.Semaphore()->Release(); }
  PollSemaphore& Semaphore() { return *queue_.Semaphore(); }

private:
  TBorlandQueue<T> queue_{true};
};

// An ordered list of pointers. Add, GetItem, Count and Delete without its lock flag do not
// lock: callers walk or change the list between Lock() and Unlock().
template <typename T = void>
class TThrdsafeList {
public:
  explicit TThrdsafeList(bool withSemaphore = false)
      : semaphore_(withSemaphore ? std::make_unique<PollSemaphore>() : nullptr) {}

  // With onlyIfAbsent an item already present gives its index and nothing is added;
  // otherwise the new index. -1 when the item could not be stored. Releases the
  // semaphore, when there is one, for every item added.
  int Add(T* item, bool onlyIfAbsent) {
    if (onlyIfAbsent) {
      for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == item) return static_cast<int>(i);
      }
    }
    try {
      items_.push_back(item);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    if (semaphore_) semaphore_->Release();
    return static_cast<int>(items_.size() - 1);
  }

  // A bad index is ignored.
  void Delete(int index, bool lock) {
    if (lock) Lock();
    if (index >= 0 && static_cast<size_t>(index) < items_.size()) {
      items_.erase(items_.begin() + index);
    }
    if (lock) Unlock();
  }

  T* GetItem(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return items_[static_cast<size_t>(index)];
  }
  int Count() const { return static_cast<int>(items_.size()); }

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  bool HasSemaphore() const { return semaphore_ != nullptr; }
  PollSemaphore* Semaphore() const { return semaphore_.get(); }

private:
  std::recursive_mutex lock_;
  std::vector<T*> items_;
  std::unique_ptr<PollSemaphore> semaphore_;
};

// The key as the hashed lists compare it: ASCII letters folded to lower case. Other bytes
// (UTF-8 sequences) stay as they are.
std::string FoldKey(std::string_view key);

// An ordered list of (key, object) pairs with a hash index on the keys, compared without
// regard to ASCII case; a key is held at most once. Count, GetObject, GetKey, ClearNoLock
// and Delete without its lock flag do not lock.
template <typename T = void>
class TSafeHashList {
public:
  TSafeHashList() = default;

  // A new key is added (true); an existing key gets the object when replace is set (true)
  // and is left alone otherwise (false). false also when the entry could not be stored.
  bool Add(std::string_view key, T* object, bool lock, bool replace) {
    if (lock) Lock();
    bool added = false;
    try {
      std::string folded = FoldKey(key);
      auto found = index_.find(folded);
      if (found != index_.end()) {
        if (replace) {
          entries_[found->second].second = object;
          added = true;
        }
      } else {
        entries_.emplace_back(std::string(key), object);
        try {
          index_.emplace(std::move(folded), entries_.size() - 1);
          added = true;
        } catch (...) {
          entries_.pop_back();
          throw;
        }
      }
    } catch (const std::bad_alloc&) {
      added = false;
    }
    if (lock) Unlock();
    return added;
  }

  void Clear() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ClearNoLock();
  }
  void ClearNoLock() {
    entries_.clear();
    index_.clear();
  }

  // true when 0 <= index < Count() and the entry was removed.
  bool Delete(int index, bool lock) {
    if (lock) Lock();
    const bool inRange = index >= 0 && static_cast<size_t>(index) < entries_.size();
    if (inRange) EraseAt(static_cast<size_t>(index));
    if (lock) Unlock();
    return inRange;
  }

  bool Remove(std::string_view key) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto found = index_.find(FoldKey(key));
    if (found == index_.end()) return false;
    EraseAt(found->second);
    return true;
  }

  // The key's object or nullptr; with remove the entry goes once its object has been read.
  T* Find(std::string_view key, bool remove) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto found = index_.find(FoldKey(key));
    if (found == index_.end()) return nullptr;
    T* object = entries_[found->second].second;
    if (remove) EraseAt(found->second);
    return object;
  }

  int Count() const { return static_cast<int>(entries_.size()); }
  T* GetObject(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    return entries_[static_cast<size_t>(index)].second;
  }
  std::string GetKey(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return {};
    return entries_[static_cast<size_t>(index)].first;
  }

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

private:
  void EraseAt(size_t position) {
    index_.erase(FoldKey(entries_[position].first));
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(position));
    for (auto& [folded, at] : index_) {
      if (at > position) --at;
    }
  }

  std::recursive_mutex lock_;
  std::vector<std::pair<std::string, T*>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace qerno::service
