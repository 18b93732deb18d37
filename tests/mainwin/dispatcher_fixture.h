/*
 * Feeds hand-built datagrams to a TPacketDispatcher and records what comes out: requests in sent_,
 * window texts in view_, login calls in login_. SetUp first resets the process-wide channel
 * values, then wires the hooks and builds three pages of placeholder modules. A test can define
 * codes, build a Datagram, pass it to Deliver and read the recordings. TearDown takes the test
 * clocks off again, since they too outlive the test.
 */
#pragma once
// A packet dispatcher over a temporary program folder, with a recording window, login
// window and channel, and datagram builders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "mainwin/news_state.h"
#include "mainwin/live/packet_dispatcher.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "recording_view.h"
#include "support/temp_folder.h"

namespace qerno::test {}
namespace qerno::mainwin::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

// Both the session's site and Deliver's default sender; pass another address to Deliver to play a
// different sender.
inline constexpr char kSite[] = "10.1.2.3";

struct RecordingLogin : TLoginWindowLink {
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  bool IsVisible() const override { return visible; }
  void ShowModal() override { ++modals; }
  void Focus() override { ++focuses; }
  void StopWatchdog() override { ++watchdogStops; }
  bool AutoReconnectChecked() const override { return autoReconnect; }
  // Claims success without running anything. A second call replaces the stored callback, so a test
  // can run only the latest one.
  bool StartReconnect(std::function<void()> failed) override {
    ++reconnects;
    reconnectFailed = std::move(failed);
    return true;
  }
  void StartReconnectCountdown() override { ++countdowns; }
  bool LogInAgain(int32_t value, int32_t param, std::function<void(bool)> done) override {
    loginsAgain.push_back({value, param});
    loginAgainDone = std::move(done);
    return true;
  }
  void SessionRestored() override { ++restores; }
  std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }

  std::vector<std::string> statuses;
  // Set by the test alone: ShowModal counts its calls but leaves this unchanged.
  bool visible = false;
  int modals = 0, focuses = 0, watchdogStops = 0, reconnects = 0, countdowns = 0, restores = 0;
  bool autoReconnect = false;
  // The reconnect's follow-up when every attempt failed, and the new login's outcome: the
  // test runs them as the session upkeep would, later.
  std::function<void()> reconnectFailed;
  std::vector<std::pair<int32_t, int32_t>> loginsAgain;  // value, param
  std::function<void(bool)> loginAgainDone;
};

struct SentRequest {
  int16_t command;
  int32_t value;
  int32_t param;
  bool operator==(const SentRequest&) const = default;
};

// Little-endian datagram builder.
class Datagram {
 public:
  // The header takes 10 bytes: command 2, session 2, value 4, result 1 and a zero byte.
  Datagram(uint16_t command, uint16_t session, int32_t value, uint8_t result = 0) {
    Put(command);
    Put(session);
    Put(value);
    Put(result);
    Put(uint8_t{0});
  }
  // The argument's type decides the width: a plain 0 adds four bytes, uint8_t{0} adds one. Bytes
  // go in as the host's memory holds them.
  template <typename T>
  Datagram& Put(T v) {
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Datagram& Bytes(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  // A file block: its header and the data.
  Datagram& Block(int32_t offset, uint32_t total, const std::string& data) {
    Put(offset);
    Put(total);
    // The length field has 16 bits, so data must stay within 65535 bytes; 65536 would be written
    // as 0.
    Put(static_cast<uint16_t>(data.size()));
    return Bytes(data);
  }
  // Adds 10 bytes. The typed parameters give plain literals the right widths, which a bare Put
  // would not.
  Datagram& Item(uint16_t minute, uint16_t code, uint16_t field, int32_t value) {
    return Put(minute).Put(code).Put(field).Put(value);
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// GoogleTest builds a new object for each test, so members start fresh and only global state needs
// resetting.
class DispatcherFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    platform::LocalDateTime now{2026, 12, 11, 10, 0, 0, 0, 0};
    platform::SetClockForTest(now);
    channel::AppClosing = false;
    channel::ResetSessionGlobals();
    channel::ResetBuilderState();
    channel::NewsFavouritesMode = false;
    channel::CodeTable.fill({});
    channel::QuoteTable.fill({});
    channel::DepthTable.fill({});
    channel::CompositeCodes.fill({});
    channel::CodeCount = 0;
    channel::CurrentTradeMinute = 300;
    channel::IntradayMinutes.fill({});
    channel::MinuteDataStream.clear();
    channel::MinuteStreamReady = false;
    channel::ComparisonMode = false;
    ResetNewsState();
    // Set after the resets above, so these values stand when the session starts; a datagram for
    // the current session carries 7.
    channel::SessionId = 7;
    channel::SiteAddress = kSite;

    pages_.SetMainCommandTarget(&commands_);
    commands_.SendUdp = [this](int16_t c, int32_t v, int32_t p) {
      sent_.push_back({c, v, p});
      return true;
    };
    // Both senders record into sent_, which therefore keeps their requests in one common order.
    dispatcher_.SendUdp = commands_.SendUdp;
    // Looks in subscribed_ at the time of the call, so a test may fill it after SetUp; while it is
    // empty, no code is subscribed.
    dispatcher_.IsSubscribed = [this](int code) {
      return std::find(subscribed_.begin(), subscribed_.end(), code) != subscribed_.end();
    };
    dispatcher_.SiteAddressText = [] { return std::string(kSite); };
    dispatcher_.SetLoginWindow(&login_);
    // Comes after the hooks and the login window are in place, but before any page exists.
    dispatcher_.SessionStarted();

    TMyPanel& page = pages_.AddPage("实时报价");
    grid_ = &page.AddPlaceholder(kKindPricesGrid);
    chart_ = &page.AddPlaceholder(kKindEasyGraph);
    tickList_ = &page.AddPlaceholder(kKindAcceptList);
    pages_.AddPage("当日走势").AddPlaceholder(kKindEasyGraph);
    pages_.AddPage("报表").AddPlaceholder(kKindPricesGrid);
    pages_.ShowPage("实时报价");
  }
  void TearDown() override {
    // The empty function is spelled with its type because the same name is also called with a
    // fixed time.
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    platform::SetMonotonicForTest(nullptr);
    channel::ResetServerClock();
    channel::SessionId = 0;
    channel::TL_Show = false;
  }

  void Deliver(const Datagram& d, const std::string& from = kSite) {
    // The view points into the datagram's own bytes, which last until the call returns, even for a
    // temporary built in the argument.
    dispatcher_.PacketArrive(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.str().data()), d.str().size()), from);
  }
  // A code-table slot with a name and a code.
  static void DefineCode(int index, const char* code, const char* gbkName, uint8_t kind = 1) {
    auto& e = channel::CodeTable[static_cast<size_t>(index)];
    platform::StoreFixedField(e.Code, sizeof e.Code, code);
    platform::StoreFixedField(e.Name, sizeof e.Name, gbkName, true);
    e.Kind = kind;
    e.CloseMinute = 1439;
    // The count only grows: defining slot 5 in an empty table makes it 6, and defining slot 3
    // afterwards leaves it at 6. The index is not checked here.
    if (channel::CodeCount <= index) channel::CodeCount = index + 1;
  }
  std::vector<std::string> StatusMessages() const {
    std::vector<std::string> out;
    for (const auto& s : view_.statusTexts) out.push_back(s);
    return out;
  }

  // Declaration order matters: commands_ and dispatcher_ are built from the members above them,
  // and destruction runs in reverse, so the folder goes last.
  qerno::test::TempFolder folder_;
  TMainSettings settings_;
  TPageSystem pages_;
  RecordingView view_;
  RecordingLogin login_;
  TMainCommands commands_{pages_, view_, settings_};
  TPacketDispatcher dispatcher_{pages_, commands_, view_, settings_};
  std::vector<SentRequest> sent_;
  std::vector<int> subscribed_;
  TPlaceholderModule* grid_ = nullptr;
  TPlaceholderModule* chart_ = nullptr;
  TPlaceholderModule* tickList_ = nullptr;
};

}  // namespace qerno::mainwin::test
