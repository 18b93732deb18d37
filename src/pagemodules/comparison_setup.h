#pragma once
// 品种对照设置 (TForm_MuchMarket_PageSYS): the user picks two to five instruments and a
// period, the dialog asks the server for their data, waits for the files under
// "MuchMarket\", loads them into the chart layer's comparison tables and hands the plan
// to the page, which builds one chart per instrument.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/protocol/tcp_request.h"

namespace qerno::pagemodules {

inline constexpr int kMaxComparedCodes = 5;
inline constexpr int kComparisonWaitTicks = 30;
inline constexpr int kTrendChoice = 13;
inline constexpr char kComparisonFolder[] = "MuchMarket";
inline constexpr char kAllKindsLine[] = "全部品种";
inline constexpr char kBaseStatusText[] = "以第一个品种时间为基准";
inline constexpr char kTooManyStatus[] = "提示:最多只能选 5个品种";
inline constexpr char kAlreadyChosenStatus[] = "提示:代码已选";
inline constexpr char kErrorCaption[] = "错误";
inline constexpr char kTooFewText[] = "最少需要两个品种";
inline constexpr char kTooManyText[] = "最多充许五个品种";
inline constexpr char kNoMinuteBarsText[] = ":不支持1、3分钟线";
inline constexpr char kSendingStatus[] = "正在发送请求：";
inline constexpr char kSentStatus[] = "请求发送完毕";
inline constexpr char kDownloadingStatus[] = "正在下载数据,请稍候。。。。。。";
inline constexpr char kTimedOutStatus[] = "数据下载未完成，请重新下载";
inline constexpr char kDownloadedStatus[] = "数据下载完毕";
inline constexpr char kImportingStatus[] = "正在导入数据,请稍候。。。。。。";
inline constexpr char kImportedStatus[] = "数据导入完毕";

// One period choice of the radio group.
struct TComparisonPeriod {
  const char* Caption;
  int32_t PeriodType;  // -1 for the intraday trend
  int32_t N;           // multiplier sent with the request
  int16_t Request;     // request type (the 1- and 3-minute choices also send 15)
};
// The 14 choices in their order on screen.
const std::vector<TComparisonPeriod>& ComparisonPeriods();

// The multiplier the page keeps for a period: day, week, month, season and year bars
// are one period long; only minute bars are N periods long.
int32_t PagePeriodLength(int32_t periodType, int32_t n);

// What a finished preparation hands to the page.
struct TComparisonPlan {
  bool Trend = false;
  int32_t PeriodType = 0;
  int32_t N = 0;
  std::vector<int> Codes;  // the instruments in list order; chart i shows Codes[i - 1]
};

// Loads the files of the comparison folder into the comparison tables of the chart
// layer: ComparisonMinutes for the trend, else ComparisonBars aligned on the first code.
void ImportComparisonData(const TComparisonPlan& plan);
// One instrument's 20-byte trade minutes into the minute table of slot 1..10.
void ImportComparisonTrend(int codeIndex, std::string_view stream, int slot);

// The code index at the front of an instrument line ("0007-铜"); -1 when there is none.
int CodeOfLine(std::string_view line);

class TComparisonHost {
 public:
  virtual ~TComparisonHost() = default;
  virtual void Message(const std::string& /*text*/, const std::string& /*caption*/) {}
  virtual void Status(const std::string& /*text*/) {}
  virtual void Beep() {}
  virtual void EnableRun(bool /*enabled*/) {}
  // The line alone selected in the chosen list, which gets the focus.
  virtual void SelectChosen(int /*line*/) {}
  // The channel: queue the request, subscribe the code, send the subscriptions.
  virtual void SendRequest(const channel::TTcpRequest& request);
  virtual void Subscribe(int codeIndex);
  virtual void SendSubscription();
  virtual bool Protocol20() const;
  // Everything arrived and was imported: the page is rebuilt, told that files arrived,
  // and the dialog closes.
  virtual void Prepared(const TComparisonPlan& /*plan*/) {}
};

class TComparisonSetupModel {
 public:
  explicit TComparisonSetupModel(TComparisonHost& host) : host_(host) {}
  ~TComparisonSetupModel() { StopWaiting(); }
  TComparisonSetupModel(const TComparisonSetupModel&) = delete;
  TComparisonSetupModel& operator=(const TComparisonSetupModel&) = delete;

  // FormCreate: "全部品种" and the categories of "CodeType\*.Type".
  void LoadCategories();
  const std::vector<std::string>& Categories() const { return categories_; }
  // A click on a category: the instruments it lists (no instrument twice).
  void ChooseCategory(int index);
  const std::vector<std::string>& SourceLines() const { return source_; }
  const std::vector<std::string>& ChosenLines() const { return chosen_; }

  // ">>": the selected source lines before the selected chosen line (or appended).
  void Select(const std::vector<int>& sourceLines, int chosenSelected);
  // "<<".
  void Unselect(const std::vector<int>& chosenLines);
  // "上移" / "下移": the new selected line (-1 when the list is empty).
  int MoveUp(int selected);
  int MoveDown(int selected);

  // "确认并准备数据" with the period choice 0..13; true when the requests went out.
  bool Run(int choice);
  // Timer1: one tick of the wait.
  void Tick();
  // The dialog closes: a wait in progress ends without importing anything.
  void Cancel();
  bool Waiting() const { return waiting_; }
  int WaitTicks() const { return ticks_; }

 private:
  bool FilesPresent(int code) const;
  // The wait ends: the instruments' replies are no longer comparison files.
  void StopWaiting();

  TComparisonHost& host_;
  std::vector<std::string> categories_;
  std::vector<std::string> source_;
  std::vector<std::string> chosen_;
  TComparisonPlan plan_;
  int choice_ = 0;
  bool waiting_ = false;
  int ticks_ = 0;
};

}  // namespace qerno::pagemodules
