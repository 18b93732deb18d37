/*
 * Implements the main view in memory, so a test can run the models without a window and then look
 * at what they asked for. Calls whose history matters are appended to vectors, while others keep
 * the last value, a flag or a count. The questions a model asks the view are answered from public
 * fields, which a test sets beforehand. Each vector stands alone, so the order between calls of
 * different kinds is not kept.
 */
#pragma once
// A main view that records what the models do to the window.
#include <string>
#include <vector>

#include "mainwin/main_view.h"

namespace qerno::test {}
namespace qerno::mainwin::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

struct RecordingView : TMainView {
  void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
  void ShowLinkLost(bool lost) override { linkLost.push_back(lost); }
  void SetDateText(const std::string& text) override { dateText = text; }
  bool TickerIsRed() const override { return tickerRed; }
  void SetTickerText(const std::string& text) override { ticker = text; }
  void ShowProgress(bool shown) override { progressShown = shown; }
  void SetProgress(int64_t percent) override { progress = percent; }
  void EnableMainTimer() override { timerEnabled = true; }
  // Item and caption are joined as "item=caption", so one string comparison checks both.
  void SetMenuCaption(std::string_view item, const std::string& caption) override {
    menuCaptions.push_back(std::string(item) + "=" + caption);
  }
  void ShowPage(const std::string& caption) override { shownPages.push_back(caption); }
  void RefreshPageData() override { ++pageRefreshes; }
  // Stored as "title:text"; the error flag is not recorded, so a test cannot tell an error box
  // from a plain one.
  void MessageBox(const std::string& text, const std::string& title, bool error) override {
    boxes.push_back(title + ":" + text);
  }
  void Notice(const std::string& text, const std::string& title, bool error) override {
    notices.push_back(title + ":" + text);
  }
  // Shares its field with AutoChatChecked, so a model reads back what it set, as it would from a
  // real check box.
  void SetAutoChatChecked(bool checked) override { autoChat = checked; }
  bool AutoChatChecked() const override { return autoChat; }
  bool ChatItemVisible() const override { return chatItemVisible; }
  bool ChatButtonVisible() const override { return chatButtonVisible; }
  void ClickChat() override { ++chatClicks; }
  void BindProto20Data() override { proto20Bound = true; }
  bool NewsFilterChecked() const override { return filterChecked; }
  std::string NewsFilterText() const override { return filterText; }
  // Counts the call and ignores the item; the voice and trade calls below store copies that stay
  // valid after the caller's item is gone.
  void UpdateServerClock(const TQuoteUpdateItem& item) override { ++clockUpdates; }
  bool VoiceShown() const override { return voiceShown; }
  void QueueVoiceQuote(const TQuoteUpdateItem& item) override { voiceItems.push_back(item); }
  void NotifyTradeProgram(const TQuoteUpdateItem& item) override { tradeItems.push_back(item); }

  // Gives an empty string both when no status was set and when the last one was empty; statusTexts
  // tells the two apart.
  std::string LastStatus() const { return statusTexts.empty() ? std::string() : statusTexts.back(); }

  std::vector<std::string> statusTexts;
  std::vector<bool> linkLost;
  std::string dateText;
  bool tickerRed = false;
  std::string ticker;
  bool progressShown = false;
  // Starts at -1 so that a reported 0 percent differs from no report.
  int64_t progress = -1;
  bool timerEnabled = false;
  std::vector<std::string> menuCaptions;
  std::vector<std::string> shownPages;
  int pageRefreshes = 0;
  std::vector<std::string> boxes;
  std::vector<std::string> notices;  // shown once the handler returned
  bool autoChat = false;
  bool chatItemVisible = false;
  bool chatButtonVisible = false;
  int chatClicks = 0;
  bool proto20Bound = false;
  bool filterChecked = false;
  std::string filterText;
  int clockUpdates = 0;
  bool voiceShown = false;
  std::vector<TQuoteUpdateItem> voiceItems;
  std::vector<TQuoteUpdateItem> tradeItems;
};

}  // namespace qerno::mainwin::test
