#pragma once
// The dialog 历史数据下载 (TfrmDownLoadHis): instruments chosen from the code table, then the
// history of one kind asked for each of them through the request queue. The waiting list
// of the queue holds 11 requests, so the dialog hands its list over as the queue empties
// instead of all at once, and 取消下载 withdraws what has not run yet.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qerno::channel {

inline constexpr char kHistoryDownloadCaption[] = "历史数据下载";
inline constexpr int kHistoryPumpMs = 500;

// "the 6-character code, three blanks, the name" of a code-table entry.
std::string HistorySourceLine(int codeIndex);
// The code index of a line's first six characters; -1 when the code is not in the table.
int HistoryLineCode(const std::string& line);

class THistoryDownloadModel {
 public:
  // LstboxSrc: one line per code-table entry, built when the dialog is created.
  THistoryDownloadModel();

  const std::vector<std::string>& SourceLines() const { return source_; }
  const std::vector<std::string>& TargetLines() const { return target_; }

  // 选择>>: appends the chosen source rows that the target list does not hold yet.
  void AddSources(const std::vector<size_t>& sourceRows);
  // <<删除: removes the chosen target rows.
  void RemoveTargets(const std::vector<size_t>& targetRows);

  // 开始下载 with the kind of cboxLineType (0 day bars, 1 minute bars, 2 tick files):
  // the target list becomes the download list, and the first requests are queued.
  // Returns the number of instruments in the list.
  size_t StartDownload(int kind);
  // The dialog's timer: queues further requests while the queue has room.
  void Pump();
  // 取消下载: the rest of the list is dropped, and its requests still waiting in the
  // queue are withdrawn. Returns how many instruments were cancelled.
  size_t CancelDownload();

  bool Downloading() const { return !waiting_.empty(); }
  size_t Total() const { return total_; }
  size_t Handed() const { return handed_; }  // queued so far (the progress bar)

 private:
  std::vector<std::string> source_;
  std::vector<std::string> target_;
  int kind_ = 0;
  std::deque<int> waiting_;
  std::vector<int> handedCodes_;
  size_t total_ = 0;
  size_t handed_ = 0;
};

}  // namespace qerno::channel
