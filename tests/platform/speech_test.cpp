#include "platform/speech.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gui_thread.h"
#include "support/deadline_scale.h"

namespace qerno::platform {
namespace {

// Runs the event loop until `done` holds or the time is up.
template <typename Pred>
bool SpinUntil(Pred done, int timeoutMs) {
  qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  while (!done() && !budget.Spent()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(FindMandarinVoice, PrefersMandarinOverOtherChineseAndFindsNoneWithout) {
  const SpeechVoiceInfo english{"English", "gmw/en", {"en-gb", "en"}};
  const SpeechVoiceInfo cantonese{"Cantonese", "sit/yue", {"yue", "zh-yue"}};
  const SpeechVoiceInfo chinese{"Chinese", "sit/zh", {"zh"}};
  const SpeechVoiceInfo mandarin{"Mandarin", "sit/cmn", {"zh-cmn", "cmn"}};
  struct Case {
    std::vector<SpeechVoiceInfo> voices;
    std::string expected;  // identifier, empty for none
  } cases[] = {
      {{english, cantonese}, ""},
      {{english, chinese}, "sit/zh"},
      {{chinese, mandarin, english}, "sit/cmn"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const auto found = FindMandarinVoice(c.voices);
    EXPECT_EQ(found ? found->identifier : "", c.expected);
  }
}

// The machine's engine: the Mandarin voice is installed, a short text becomes sound, and
// speaking reports its start and end on the GUI thread.
TEST(SpeechVoice, MandarinVoiceSpeaksAsynchronouslyAndSynthesisesToMemory) {
  std::string mandarinId;
  {
    SpeechVoice voice;
    ASSERT_TRUE(voice.Connect());
    const auto mandarin = FindMandarinVoice(voice.Voices());
    ASSERT_TRUE(mandarin.has_value()) << "no Mandarin voice in espeak-ng-data";
    mandarinId = mandarin->identifier;

    // One engine per process: a second voice cannot connect, nor can memory synthesis run.
    SpeechVoice second;
    EXPECT_FALSE(second.Connect());
    EXPECT_FALSE(SynthesizeToMemory("你好", mandarinId).has_value());

    std::vector<std::string> events;
    bool onGuiThread = true;
    voice.OnStarted = [&] { events.push_back("start"); onGuiThread = onGuiThread && IsGuiThread(); };
    voice.OnEnded = [&] { events.push_back("end"); onGuiThread = onGuiThread && IsGuiThread(); };
    ASSERT_TRUE(voice.SelectVoice(mandarinId));
    EXPECT_FALSE(voice.SelectVoice("no/such-voice"));
    voice.SetRate(1);
    voice.SetVolume(100);
    ASSERT_TRUE(voice.Speak("一二三"));
    ASSERT_TRUE(SpinUntil([&] { return events.size() >= 2; }, 15000));
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    EXPECT_TRUE(onGuiThread);
  }

  const auto sound = SynthesizeToMemory("价格上涨", mandarinId);
  ASSERT_TRUE(sound.has_value());
  EXPECT_GT(sound->sampleRate, 8000);
  // Some tenths of a second of sound that is not silence.
  EXPECT_GT(sound->samples.size(), static_cast<size_t>(sound->sampleRate / 10));
  double energy = 0;
  for (int16_t s : sound->samples) energy += std::abs(static_cast<double>(s));
  EXPECT_GT(energy / static_cast<double>(sound->samples.size()), 50.0);

  EXPECT_FALSE(SynthesizeToMemory("你好", "no/such-voice").has_value());
}

TEST(SpeechVoice, UnconnectedVoiceRefusesToSpeak) {
  SpeechVoice voice;
  EXPECT_FALSE(voice.Speak("你好"));
  EXPECT_FALSE(voice.SelectVoice("sit/cmn"));
  EXPECT_TRUE(voice.Voices().empty());
}

}  // namespace
}  // namespace qerno::platform
