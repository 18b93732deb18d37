/*
 * Turns a datagram into a bounds-checked block and writes it at its offset into a part file,
 * noting in memory which byte ranges have landed. DecodeBlock comes first, since Store takes the
 * length from the view's data. Once one range covers the announced size, the part file is renamed
 * over the target. The ranges live only in memory, so a part file left by an earlier run is not
 * continued.
 */
#include "mainwin/live/pushed_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qerno::mainwin {

namespace {

bool WriteAt(const std::filesystem::path& file, uint64_t offset, std::span<const uint8_t> data,
             bool truncate) {
  std::error_code ec;
  // An error here is dropped: if the directory is missing, the open below fails and reports it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  const int fd = ::open(file.c_str(), flags, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    // pwrite may take fewer bytes than asked, so each round goes on from what is already written.
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                               static_cast<off_t>(offset + done));
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Where the blocks of a file's next version gather until it is whole.
std::filesystem::path PartFile(const std::filesystem::path& file) {
  return file.parent_path() / (file.filename().string() + ".part");
}

}  // namespace

std::optional<TBlockView> DecodeBlock(std::span<const uint8_t> datagram, size_t maxLength) {
  if (datagram.size() < kBlockDataOffset) return std::nullopt;
  TBlockView view{};
  std::memcpy(&view.block, datagram.data() + sizeof(channel::TUdpReplyHeader), sizeof view.block);
  const size_t length = view.block.Length;
  if (length > maxLength || kBlockDataOffset + length > datagram.size()) return std::nullopt;
  // The span points into the datagram, so the view is valid only as long as that buffer.
  view.data = datagram.subspan(kBlockDataOffset, length);
  return view;
}

TBlockResult TPushedFiles::Store(const std::filesystem::path& file, const TBlockView& view) {
  const auto& b = view.block;
  const uint64_t length = view.data.size();
  // The sign is tested before the cast, which would turn a negative offset into a huge one.
  if (b.Offset < 0 || length == 0 || length > kMaxFileBlockBytes) return TBlockResult::kRefused;
  const uint64_t offset = static_cast<uint64_t>(b.Offset);
  const uint64_t total = b.TotalSize;
  if (total > kMaxPushedFileBytes || offset + length > total) return TBlockResult::kRefused;

  const std::string key = file.string();
  const std::filesystem::path part = PartFile(file);
  if (offset == 0) {
    if (!WriteAt(part, 0, view.data, true)) {
      // The truncation may already have cut the part file, so its old ranges no longer hold.
      files_.erase(key);
      return TBlockResult::kRefused;
    }
    files_[key] = TCoverage{total, {{0, length}}};
  } else {
    auto it = files_.find(key);
    // A file is only continued in the size its first block announced.
    if (it == files_.end() || it->second.total != total) return TBlockResult::kRefused;
    auto& ranges = it->second.ranges;
    // The ranges this block touches or adjoins merge with it into one.
    uint64_t begin = offset, end = offset + length;
    // Skips ranges that end before the block; one ending exactly at its start still counts. With
    // [0,1024) and [2048,3072) held, a block for [1024,2048) takes in both and leaves [0,3072).
    auto first = std::lower_bound(ranges.begin(), ranges.end(), begin,
                                  [](const auto& r, uint64_t at) { return r.second < at; });
    auto last = first;
    while (last != ranges.end() && last->first <= end) {
      begin = std::min(begin, last->first);
      end = std::max(end, last->second);
      ++last;
    }
    // Only a block that touches no range lengthens the list, so merging blocks are still taken at
    // the limit.
    if (first == last && ranges.size() >= kMaxRangesPerFile) return TBlockResult::kRefused;
    // Written before the ranges change, so a failed write is not counted as arrived.
    if (!WriteAt(part, offset, view.data, false)) return TBlockResult::kRefused;
    first = ranges.erase(first, last);
    ranges.insert(first, {begin, end});
  }
  const auto at = files_.find(key);
  const auto& c = at->second;
  const bool complete = c.ranges.size() == 1 && c.ranges[0].first == 0 && c.ranges[0].second >= c.total;
  if (!complete) return TBlockResult::kStored;
  // Whole: it takes the file's place in one step, and only a new start begins the next one.
  files_.erase(at);
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  // After a failed rename the ranges are already gone, so the file must start again at offset 0.
  return ec ? TBlockResult::kRefused : TBlockResult::kComplete;
}

}  // namespace qerno::mainwin
