#pragma once
// The headline list of a page (module kind 2): the news directory newest first, live
// headlines sorted in by their date-time, a click that asks for a news text and shows it,
// and a double click that asks the server for older headlines. No widget types: the view
// draws Items and forwards clicks, keys and presses here. GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/pages/page_layout_store.h"

namespace qerno::pagemodules {

inline constexpr char kMoreNewsLine[] = "更多新闻...";
// Shown while the company news are asked for.
inline constexpr char kCompanyNewsWaitLine[] = "正在请求F11新闻，若长时间无反映请切换回F10新闻";
// A stored news directory larger than this is not read.
inline constexpr uint64_t kMaxNewsDirectoryBytes = 4ull << 20;
// Appended to a headline whose text was asked for.
inline constexpr char kReadMark[] = " ◆";
// Requests of one list are at least this far apart.
inline constexpr uint32_t kHeadlineRequestGapMs = 200;
// A selected line further than this below the top line becomes the top line.
inline constexpr int kHeadlineScrollSlack = 14;
// Headlines the server gives per step of "更多新闻...".
inline constexpr int64_t kOlderHeadlineStep = -900;
// clActiveCaption of the classic desktop, as 0x00BBGGRR.
inline constexpr uint32_t kActiveCaptionColor = 0x6A240A;

// The date-time a headline is sorted by: its last 10 characters, read without the read
// mark; the whole line when it is shorter.
std::string HeadlineTimeKey(std::string_view line);
// The news number in the first three characters (blanks around it allowed); none when
// they are not digits.
std::optional<int32_t> HeadlineNumber(std::string_view line);
// The caption of a headline: characters 5 to 74 as the GBK text counts them (a Chinese
// character is two), never splitting one.
std::string HeadlineCaption(std::string_view line);

class TNewsList : public mainwin::TLayoutModule {
 public:
  explicit TNewsList(mainwin::TPageSystem& pages);
  ~TNewsList() override;

  // The lines shown, the selected one (-1 none) and the first one on screen.
  std::vector<std::string> Items;
  int ItemIndex = -1;
  int TopIndex = 0;
  // The number of the headline whose text was asked for last; -1 none.
  int32_t OpenedNumber = -1;

  // Display settings kept under the module's key.
  int32_t FontSize = 12;
  uint32_t Color = kActiveCaptionColor;
  uint32_t FontColor = 0xFFFFFF;
  std::string FontName = "宋体";
  bool AlldispMode() const { return alldispMode_; }
  // Stores the flag; the list's panel then fills its holder (true) or takes the top third
  // of the main form (false).
  void SetAllDispMode(bool flag);

  void LoadSettings();
  void SaveSettings() const;

  // The news directory, newest first, under "更多新闻..." unless its first entry begins
  // with "000".
  void LoadHeadlines(const std::vector<std::string>& directory);
  // A live headline, trimmed, before the first line of the same or an earlier time; a
  // blank one is dropped.
  void InsertHeadline(const std::string& line) override;
  void ReloadHeadlines(const std::vector<std::string>& lines) override { LoadHeadlines(lines); }
  // The main window's filters: the lines as given, nothing selected.
  void ShowHeadlineItems(const std::vector<std::string>& items) override;

  // Click on the selected line.
  void OpenHeadline();
  // Double click, or Enter with a line selected.
  void MoreNews();
  // A press on the list: its panel (the first one up that may take the focus) becomes
  // the page's active panel.
  void ActivatePanel();

  // mainwin::TLayoutModule
  void LayoutApplied() override;
  void StepTextFont(int32_t step, int32_t least, int32_t most, int32_t fallback) override;
  void PageCommand(int command, const mainwin::TQuoteUpdateItem& item) override;

  // The view follows Items, ItemIndex, TopIndex and the settings after every change.
  std::function<void()> OnChange;
  // The view takes the focus (page commands 2 and 3 on the active panel), and brings the
  // list's panel to the front (a new instrument on the page).
  std::function<void()> OnFocus;
  std::function<void()> OnToFront;
  // Protocol 1.9 datagram (command 103 for older headlines); SendUdpRequest unless replaced.
  std::function<bool(int16_t command, int32_t value, int32_t param)> SendUdp;
  // Height of the main form, for the split display; 0 when unknown.
  static std::function<int()> MainFormHeight;
  // Clears the news-type filter of the main window (leaving the company news).
  static std::function<void()> ClearNewsTypeFilter;

 private:
  void Changed();
  void SendMainCommand(int command, int64_t lParam);
  void RequestText(int32_t number);
  // Page command 10: the list fills itself from what the program has of the news.
  void CodeChanged();

  mainwin::TPageSystem& pages_;
  bool alldispMode_ = false;
  // When the last text request of this list went out; none yet after creation.
  std::optional<uint32_t> lastRequestTick_;
};

}  // namespace qerno::pagemodules
