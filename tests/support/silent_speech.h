#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/speech.h"

namespace qerno::test {

// A speech engine without voices that never makes a sound.
class SilentSpeech : public platform::ISpeechEngine {
 public:
  bool Connect() override { return true; }
  std::vector<platform::SpeechVoiceInfo> Voices() const override { return {}; }
  bool SelectVoice(const std::string&) override { return false; }
  void SetRate(int) override {}
  void SetVolume(int) override {}
  bool Speak(std::string_view) override { return false; }
};

}  // namespace qerno::test
