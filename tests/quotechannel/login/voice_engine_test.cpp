/*
 * Checks when the program ends up with a speaking voice, using a fake speech engine that logs the
 * calls made on it. The fixture writes SiteInfo.ini into a temporary folder, hands the fake to a
 * new TVoiceEngine and lets SetupVoice read that file. The first test then compares the logged
 * calls, VoiceEnabled, the offered installer and the VoiceOLE value left on disk. The second fires
 * the engine's start and end events and watches VoiceSpeaking follow them.
 */
#include "quotechannel/login/voice_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/speech.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

// Records what the voice set-up asks of the engine.
class FakeSpeech : public platform::ISpeechEngine {
 public:
  bool Connect() override {
    calls.push_back("connect");
    return connects;
  }
  // Not logged, so an expected list with only "connect" says nothing about whether the voices were
  // looked at.
  std::vector<platform::SpeechVoiceInfo> Voices() const override { return voices; }
  bool SelectVoice(const std::string& identifier) override {
    calls.push_back("voice " + identifier);
    return true;
  }
  void SetRate(int rate) override { calls.push_back("rate " + std::to_string(rate)); }
  void SetVolume(int volume) override { calls.push_back("volume " + std::to_string(volume)); }
  bool Speak(std::string_view text) override {
    calls.push_back("speak " + std::string(text));
    return true;
  }

  bool connects = true;
  std::vector<platform::SpeechVoiceInfo> voices;
  std::vector<std::string> calls;
};

const platform::SpeechVoiceInfo kEnglish{"English", "gmw/en", {"en"}};
const platform::SpeechVoiceInfo kMandarin{"Chinese (Mandarin)", "sit/cmn", {"cmn"}};

class VoiceEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(dir_.Path()); }

  // Runs the set-up with a fake; returns the fake's calls.
  std::vector<std::string> RunSetUp(const std::string& siteInfo, bool connects,
                                 std::vector<platform::SpeechVoiceInfo> voices,
                                 std::optional<std::filesystem::path>* offer = nullptr) {
    // An empty text gives a file without VoiceOLE, and the set-up then goes on to connect just as
    // it does for VoiceOLE=1.
    dir_.Write("SiteInfo.ini", siteInfo);
    auto fake = std::make_unique<FakeSpeech>();
    fake->connects = connects;
    fake->voices = std::move(voices);
    // Taken before the move: engine_ owns the fake from here on, and raw stays valid until engine_
    // is replaced or reset.
    FakeSpeech* raw = fake.get();
    engine_ = std::make_unique<TVoiceEngine>(std::move(fake));
    platform::IniFile ini(dir_.Path() / "SiteInfo.ini");
    auto pack = engine_->SetupVoice(ini);
    if (offer != nullptr) *offer = pack;
    return raw->calls;
  }
  std::string VoiceOle() const {
    platform::IniFile ini(dir_.Path() / "SiteInfo.ini");
    return ini.ReadString("System", "VoiceOLE", "<none>");
  }

  test::TempFolder dir_;
  std::unique_ptr<TVoiceEngine> engine_;
};

TEST_F(VoiceEngineTest, SetupFollowsVoiceOleAndTheInstalledVoices) {
  // Off in the settings: the engine is not even started.
  EXPECT_TRUE(RunSetUp("[System]\r\nVoiceOLE=0\r\n", true, {kMandarin}).empty());
  EXPECT_FALSE(VoiceEnabled);

  // An engine that cannot start turns the voice off for later runs too.
  EXPECT_EQ(RunSetUp("", false, {kMandarin}), std::vector<std::string>{"connect"});
  EXPECT_FALSE(VoiceEnabled);
  // The file held no VoiceOLE before this run, so the 0 was written by the set-up itself.
  EXPECT_EQ(VoiceOle(), "0");

  // No Chinese voice: off for this run only; VoiceOLE stays as it was.
  std::optional<std::filesystem::path> offer;
  EXPECT_EQ(RunSetUp("[System]\r\nVoiceOLE=1\r\n", true, {kEnglish}, &offer), std::vector<std::string>{"connect"});
  EXPECT_FALSE(VoiceEnabled);
  EXPECT_EQ(VoiceOle(), "1");
  EXPECT_FALSE(offer.has_value());
  EXPECT_FALSE(engine_->Speak("一"));
  // ... and the installer beside the program is offered.
  dir_.Write("ChineseVoice.msi", "x");
  RunSetUp("", true, {kEnglish}, &offer);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->filename(), "ChineseVoice.msi");

  // The Mandarin voice: selected, rate 1, volume 100.
  EXPECT_EQ(RunSetUp("", true, {kEnglish, kMandarin}, &offer),
            (std::vector<std::string>{"connect", "voice sit/cmn", "rate 1", "volume 100"}));
  EXPECT_TRUE(VoiceEnabled);
  EXPECT_FALSE(offer.has_value());
  // A successful set-up stores nothing: the key is still missing.
  EXPECT_EQ(VoiceOle(), "<none>");
}

TEST_F(VoiceEngineTest, SpeakingStateFollowsTheEngineEvents) {
  RunSetUp("", true, {kMandarin});
  ASSERT_EQ(SpVoice, engine_.get());
  EXPECT_TRUE(engine_->Speak("螺纹钢 三千五百"));
  // Accepting a text does not raise the flag; it changes with OnStarted and OnEnded.
  EXPECT_FALSE(VoiceSpeaking);
  engine_->Engine().OnStarted();
  EXPECT_TRUE(VoiceSpeaking);
  engine_->Engine().OnEnded();
  EXPECT_FALSE(VoiceSpeaking);
  engine_.reset();
  EXPECT_EQ(SpVoice, nullptr);
  EXPECT_FALSE(VoiceEnabled);
}

}  // namespace
}  // namespace qerno::channel
