#pragma once
// The news text of a page (module kind 3): the text of a news number from its file, shown
// as plain text with the web addresses in it as links. Only http and https addresses are
// links, and only they are handed to the desktop's URL opener: the text comes from the
// server, and whatever else it names (local files, shares, programs) is left as text.
// GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/pages/page_layout_store.h"

namespace qerno::pagemodules {

inline constexpr char kNewsWaitText[] = "新闻内容请求中，请稍候......";
inline constexpr char kNewsTitle[] = "新闻";
// A news file larger than this is shown up to here (on a character boundary): laying out
// a longer text would hold the GUI thread past 50 ms (bench/news_text).
inline constexpr size_t kMaxNewsTextBytes = 32 << 10;
// Longer addresses are not opened.
inline constexpr size_t kMaxLinkBytes = 2048;

// A stretch of the text: plain, or a link whose text is the address.
struct TTextRun {
  std::string Text;
  bool Link = false;
  // A link's address as it stands, once the text shown holds the breaks of the cut.
  std::string Href = {};
  bool operator==(const TTextRun&) const = default;
};

// The text cut into plain runs and http/https links. A link runs from its scheme to the
// first blank, control character, quote, angle bracket, backslash or non-ASCII character;
// closing punctuation at its end stays text, and so does an address that IsOpenableLink
// refuses: what shows as a link is what a click opens.
std::vector<TTextRun> SplitLinks(std::string_view text);

// Whether an address may go to the URL opener: http or https (any case) with a host,
// printable ASCII only, no backslash, at most kMaxLinkBytes.
bool IsOpenableLink(std::string_view link);

// The file of a news number: "收藏夹\NNN.txt" (three digits) for the favourites, else
// "news\N.txt", below the program folder.
std::filesystem::path NewsTextFile(int32_t number, bool favourites);

class TNewsMemo : public mainwin::TLayoutModule {
 public:
  TNewsMemo();
  ~TNewsMemo() override;

  // What is shown (UTF-8, lines ending in "\n") and its stretches.
  const std::string& Text() const { return text_; }
  const std::vector<TTextRun>& Runs() const { return runs_; }
  std::string Title;
  int32_t ShownNumber = -1;

  int32_t FontSize = 12;
  uint32_t Color = 0x000000;      // 0x00BBGGRR
  uint32_t FontColor = 0x00FFFF;  // yellow
  std::string FontName = "宋体";

  void LoadSettings();
  void SaveSettings() const;

  // Shows the waiting text, then the text of the news when its file is there (the page
  // sends the command again once the text has arrived).
  void ShowNews(int32_t number);
  void ShowNewsText(int32_t newsNumber) override {
    if (Visible) ShowNews(newsNumber);
  }
  // Replaces the text (GBK bytes as a news file holds them).
  void SetGbkText(std::string_view gbk);
  // A click on a link: handed to UrlOpener when IsOpenableLink holds. True when handed on.
  bool OpenURL(std::string_view link);

  // mainwin::TLayoutModule
  void LayoutApplied() override;
  void StepTextFont(int32_t step, int32_t least, int32_t most, int32_t fallback) override;
  void PageCommand(int command, const mainwin::TQuoteUpdateItem& item) override;

  std::function<void()> OnChange;
  // The desktop's URL opener; the view sets it.
  static std::function<void(const std::string& url)> UrlOpener;
  // A double click on the text of any news text (the main window's full and split display).
  static std::function<void(TNewsMemo& memo)> OnDblClick;

 private:
  void SetText(std::string utf8);

  std::string text_;
  std::vector<TTextRun> runs_;
};

}  // namespace qerno::pagemodules
