#pragma once
// Text to speech: the voice object the price read-out speaks through, over espeak-ng.
//
// espeak-ng keeps one engine per process, so one SpeechVoice at a time is connected; a
// second Connect fails while the first lives. Speaking is asynchronous: Speak queues the
// text for the voice's own thread and returns. The start and end of each text are
// reported on the GUI thread (OnStarted, OnEnded), which is what a busy flag follows.
// Where the machine has no sound device the engine still runs and reports its events but
// plays nothing, as the sounds of the program do.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::platform {

struct SpeechVoiceInfo {
  std::string name;        // "Chinese (Mandarin, latin as English)"
  std::string identifier;  // "sit/cmn": what SelectVoice takes
  std::vector<std::string> languages;  // "cmn", ...
};

// The voice object as its users see it; tests use a recording fake.
class ISpeechEngine {
 public:
  virtual ~ISpeechEngine() = default;
  // Starts the engine; false when it cannot run on this machine.
  virtual bool Connect() = 0;
  virtual std::vector<SpeechVoiceInfo> Voices() const = 0;
  virtual bool SelectVoice(const std::string& identifier) = 0;
  // -10 (slowest) .. 10 (fastest), 0 normal.
  virtual void SetRate(int rate) = 0;
  // 0 .. 100.
  virtual void SetVolume(int volume) = 0;
  // Queues a text (UTF-8); false when not connected.
  virtual bool Speak(std::string_view text) = 0;
  // Called on the GUI thread when a text starts and when it has ended.
  std::function<void()> OnStarted;
  std::function<void()> OnEnded;
};

// The espeak-ng voice.
class SpeechVoice : public ISpeechEngine {
 public:
  SpeechVoice();
  ~SpeechVoice() override;
  SpeechVoice(const SpeechVoice&) = delete;
  SpeechVoice& operator=(const SpeechVoice&) = delete;

  bool Connect() override;
  std::vector<SpeechVoiceInfo> Voices() const override;
  bool SelectVoice(const std::string& identifier) override;
  void SetRate(int rate) override;
  void SetVolume(int volume) override;
  bool Speak(std::string_view text) override;

  // Whether the engine plays through a sound device (false: silent, events only).
  bool PlaysSound() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The languages of a Mandarin voice, in order of preference.
inline constexpr std::string_view kMandarinLanguages[] = {"cmn", "zh"};
// The first voice that speaks one of kMandarinLanguages; nullopt when none is installed.
std::optional<SpeechVoiceInfo> FindMandarinVoice(const std::vector<SpeechVoiceInfo>& voices);

// Synthesises a text with a voice into 16-bit mono samples, on the calling thread.
// nullopt when the engine cannot run or a SpeechVoice is connected at the moment.
struct SpeechSamples {
  int sampleRate = 0;
  std::vector<int16_t> samples;
};
std::optional<SpeechSamples> SynthesizeToMemory(std::string_view text, const std::string& voiceIdentifier);

}  // namespace qerno::platform
