/*
 * Lets dispatcher tests run without a window: the recorders keep the arguments of calls, or count
 * them, in public fields that a test reads afterwards. ReplyFixture hands them to one
 * TReplyDispatcher and points the program folder at a temporary one. The quote table,
 * subscriptions and request state are globals, so they are cleared before and after each test. The
 * free functions turn quote records and log files into strings that can be compared or searched.
 */
#pragma once
// Recording stand-ins for the main window's side of the data replies: the page-command
// sink, the settings and the information services, and a fixture with a temporary
// program folder and clean tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "quotechannel/protocol/info_services.h"
#include "quotechannel/protocol/page_command_sink.h"
#include "quotechannel/protocol/reply_dispatch.h"
#include "quotechannel/protocol/reply_settings.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

class RecordingPageSink : public IPageCommandSink {
 public:
  struct Command {
    int command;
    TQuoteUpdateItem item;
    TPageTarget target;
  };
  // The result is a constant 0, so code that acts on the window's answer sees the same one for
  // each command.
  intptr_t MainCommand(int code, intptr_t arg) override {
    mainCommands.push_back({code, arg});
    return 0;
  }
  void PageCommand(int command, const TQuoteUpdateItem& item, TPageTarget target) override {
    pageCommands.push_back({command, item, target});
  }
  std::string CurrentPageCaption() const override { return caption; }
  void SendDownKeyToPageForm() override { ++downKeys; }
  // A span does not own its bytes, so they are copied and stay valid after the caller's buffer is
  // gone.
  void LoadMinuteStreamIntoPage(std::span<const uint8_t> stream) override {
    minuteStreams.emplace_back(stream.begin(), stream.end());
  }
  int CountMain(int code) const {
    return static_cast<int>(std::count_if(mainCommands.begin(), mainCommands.end(),
                                          [&](const auto& c) { return c.first == code; }));
  }
  int CountPage(int command) const {
    return static_cast<int>(std::count_if(pageCommands.begin(), pageCommands.end(),
                                          [&](const auto& c) { return c.command == command; }));
  }

  std::vector<std::pair<int, intptr_t>> mainCommands;
  std::vector<Command> pageCommands;
  std::string caption;
  int downKeys = 0;
  std::vector<std::vector<uint8_t>> minuteStreams;
};

// The queries answer from public fields that a test sets beforehand. directory and the category
// lists hold the latest call's lines, while fills, messages and notifies grow with each call.
class RecordingInfo : public IInfoServices {
 public:
  int CompanyNewsMode() const override { return newsMode; }
  void SetNewsDirectory(const std::vector<std::string>& lines) override { directory = lines; }
  std::vector<std::string> NewsCaptionBlackList() const override { return blackList; }
  bool NewsCategoriesLoaded() const override { return categoriesLoaded; }
  // Besides recording, this makes NewsCategoriesLoaded answer true from now on. categoryFills
  // tells a single fill from a repeated one.
  void SetNewsCategories(const std::vector<std::string>& lines, const std::vector<std::string>& entries) override {
    categoryLines = lines;
    categories = entries;
    categoriesLoaded = true;
    ++categoryFills;
  }
  void FillNewsLists(const TNewsListFill& fill) override { fills.push_back(fill); }
  void ShowNewsText(int number, const std::filesystem::path& file) override { shownNews.push_back({number, file}); }
  void ShowMessage(const std::string& title, const std::string& text) override {
    messages.push_back({title, text});
  }
  void ShowNotify(const std::string& title, const std::string& text, bool linkMode, const std::string& url) override {
    notifies.push_back({title, text, linkMode, url});
  }
  void OpenUrl(const std::string& url) override { openedUrls.push_back(url); }
  void CloseDownloadWindow() override { ++downloadWindowClosed; }

  struct Notify {
    std::string title, text;
    bool linkMode;
    std::string url;
  };
  int newsMode = 0;
  std::vector<std::string> blackList;
  bool categoriesLoaded = false;
  int categoryFills = 0;
  std::vector<std::string> directory, categoryLines, categories;
  std::vector<TNewsListFill> fills;
  std::vector<std::pair<int, std::filesystem::path>> shownNews;
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<Notify> notifies;
  std::vector<std::string> openedUrls;
  int downloadWindowClosed = 0;
};

// Fields not set here are zero, and the previous settlement lies one below the last price: a last
// of 100 comes with 99. last must be above INT32_MIN, or the subtraction overflows.
inline std::string QuoteRecordBytes(uint16_t code, int32_t last) {
  TQuoteRecord record{};
  record.CodeIndex = code;
  record.Status = '1';
  record.Last = last;
  record.PrevSettle = last - 1;
  std::string bytes(sizeof record, '\0');
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// Takes the whole record, so a comparison also notices changes in fields the test does not name.
// The index is not checked: a negative code would turn into a huge size_t.
inline std::string QuoteBytesOf(int code) {
  std::string bytes(sizeof(TQuoteRecord), '\0');
  std::memcpy(bytes.data(), &QuoteTable[static_cast<size_t>(code)], sizeof(TQuoteRecord));
  return bytes;
}

// Joins the logs that lie directly in the folder, without descending into subfolders. Files come
// in the directory iterator's unspecified order, so search the text for parts and do not rely on
// positions.
inline std::string DailyLogText(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The ending itself has 7 characters, so a longer name is one with something in front of it.
    if (name.size() > 7 && name.ends_with("Log.txt")) {
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return all;
}

class ReplyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder.Path());
    ResetSessionGlobals();
    ResetRequestState();
    SubscribedCodes.clear();
    QuoteTable.fill(TQuoteRecord{});
    CodeCount = 0;
    StoredServerInfo = {};
  }
  // Clears the shared state again, so that a later suite in the same process does not start with
  // this test's quotes.
  void TearDown() override {
    QuoteTable.fill(TQuoteRecord{});
    CodeCount = 0;
    SubscribedCodes.clear();
    ResetRequestState();
    ResetSessionGlobals();
  }

  qerno::test::TempFolder folder;
  RecordingPageSink sink;
  TFixedReplySettings settings;
  RecordingInfo info;
  // Members are built in the order of declaration, so the dispatcher stays last: the sink,
  // settings and info it is given exist already, and it is destroyed before them.
  TReplyDispatcher dispatcher{sink, settings, &info};
};

}  // namespace qerno::channel::test
