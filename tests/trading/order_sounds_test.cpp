// Which sound each trading event asks for, with a player that records instead of playing.
#include <gtest/gtest.h>

#include <filesystem>

#include "entrust_fixture.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

class RecordingPlayer : public TSoundPlayer {
 public:
  bool Play(const std::filesystem::path& file) override {
    played.push_back(file);
    return true;
  }
  void Stop() override { ++stops; }
  std::vector<std::filesystem::path> played;
  int stops = 0;
};

class OrderSounds : public EntrustFixture {
 protected:
  void SetUp() override {
    EntrustFixture::SetUp();
    for (const char* name : {"WAV/委托成功.wav", "WAV/委托失败.wav", "WAV/成交回报.wav"}) folder.Write(name, "RIFF");
    window->Sounds.player = player;
    window->Sounds.run = true;
  }
  std::filesystem::path Wav(const std::string& name) { return folder.Path() / "WAV" / std::filesystem::u8path(name); }
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
};

TEST_F(OrderSounds, EachEventAsksForItsOwnSoundAndAnUnknownResultForNone) {
  LogIn();  // the synchronous order path (EnturstMultiThread off)
  window->requestReadTimeoutMs = 500;
  auto count = [&](const std::string& name) {
    return std::count(player->played.begin(), player->played.end(), Wav(name));
  };
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  Settle();
  ASSERT_FALSE(player->played.empty());
  EXPECT_EQ(player->played[0], Wav("委托成功.wav"));
  // The server's update of that order matches its row: the update sound.
  EXPECT_EQ(count("成交回报.wav"), 1);

  peer.ScriptFault(1, TradePeer::Fault::kRefuse);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  Settle();
  EXPECT_EQ(player->played.back(), Wav("委托失败.wav"));
  EXPECT_EQ(count("委托成功.wav"), 1);

  ASSERT_TRUE(peer.Fill(peer.Ledger()[0].orderNo, 1));
  ASSERT_TRUE(queue.PumpUntil([&] { return count("成交回报.wav") == 2; }));

  // The server may hold the order: no failure sound for it.
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  FillTicket("cu1005", 0, 0, "44010", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  EXPECT_EQ(count("委托失败.wav"), 1);
  EXPECT_EQ(count("委托成功.wav"), 1);
}

TEST_F(OrderSounds, TheThreadPathOnlyBeeps) {
  WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  int beeps = 0;
  window->Beep = [&] { ++beeps; };
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  Settle();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(std::count(player->played.begin(), player->played.end(), Wav("委托成功.wav")), 0);
}

TEST_F(OrderSounds, SwitchedOffOnlyTheTestButtonsPlay) {
  LogIn();
  window->Sounds.run = false;
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  Settle();
  EXPECT_TRUE(player->played.empty());
  EXPECT_TRUE(window->Sounds.Test(TSoundEvent::kFillPushed));
  ASSERT_EQ(player->played.size(), 1u);
  EXPECT_EQ(player->played[0], Wav("成交回报.wav"));
  window->Sounds.Stop();
  EXPECT_EQ(player->stops, 1);
}

TEST(OrderSoundFiles, NamesResolveBelowTheProgramFolderUnlessAbsolute) {
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  folder.Write("WAV/成交回报.wav", "RIFF");
  EXPECT_EQ(TOrderSounds::Resolve("WAV\\成交回报.wav"), folder.Path() / "WAV" / std::filesystem::u8path("成交回报.wav"));
  for (const char* text : {"C:\\snd\\fill.wav", "\\\\srv\\snd\\fill.wav", "/usr/share/sounds/fill.wav"}) {
    EXPECT_EQ(TOrderSounds::Resolve(text), std::filesystem::u8path(text)) << text;
  }
  // A file that isn't there plays nothing at all, not a default sound.
  auto player = std::make_shared<RecordingPlayer>();
  TOrderSounds sounds;
  sounds.player = player;
  sounds.files[0] = "WAV\\没有.wav";
  sounds.files[1] = "\\\\srv\\snd\\fill.wav";
  EXPECT_FALSE(sounds.Test(TSoundEvent::kOrderPlaced));
  EXPECT_FALSE(sounds.Test(TSoundEvent::kOrderFailed));
  EXPECT_TRUE(sounds.Test(TSoundEvent::kFillPushed));
  EXPECT_EQ(player->played.size(), 1u);
  // Without a player (no sound device) nothing happens.
  sounds.player = nullptr;
  EXPECT_FALSE(sounds.Test(TSoundEvent::kFillPushed));
}

TEST(OrderSoundFiles, OnlySavedChoicesAreThereAtTheNextStart) {
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TOrderSounds sounds;
  sounds.Load();
  EXPECT_FALSE(sounds.run);
  EXPECT_EQ(sounds.files[2], "WAV\\成交回报.wav");
  sounds.run = true;
  sounds.files[2] = "/snd/fill.wav";
  ASSERT_TRUE(sounds.Save());
  sounds.files[2] = "/snd/chosen-not-saved.wav";
  TOrderSounds next;
  next.Load();
  EXPECT_TRUE(next.run);
  EXPECT_EQ(next.files[2], "/snd/fill.wav");
}

TEST(OrderSoundFiles, TheSystemPlayerNeverHoldsTheCaller) {
  // Whether or not this machine has a sound device: hands over and returns.
  qerno::test::TempFolder folder;
  const auto file = folder.Write("x.wav", "not a sound");
  auto player = SystemSoundPlayer();
  player->Play(file);
  player->Play(file);
  player->Stop();
}

}  // namespace
}  // namespace qerno::trading::test
