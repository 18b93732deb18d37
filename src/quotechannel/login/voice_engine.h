#pragma once
// The login window's speech engine (SpVoice): set up once when the window is created, used
// by the price read-out of the information services for the rest of the run.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace qerno::platform {
class IniReadWrite;
class ISpeechEngine;
}  // namespace qerno::platform

namespace qerno::channel {

inline constexpr char kVoicePackFile[] = "ChineseVoice.msi";
inline constexpr char kVoicePackQuestion[] = "此版本支持语音功能，您要安装中文语音包吗？此功能将在程序下次运行时启用";
inline constexpr char kVoicePackTitle[] = "安装语音功能";

// A Mandarin voice is selected and the engine is usable.
extern bool VoiceEnabled;
// The engine is speaking: set by its start event, cleared by its end event. The read-out
// starts nothing new while it is set.
extern bool VoiceSpeaking;

class TVoiceEngine;
// The engine of the login window while it exists; null otherwise.
extern TVoiceEngine* SpVoice;

class TVoiceEngine {
 public:
  // `engine` null: the program's espeak-ng voice.
  explicit TVoiceEngine(std::unique_ptr<platform::ISpeechEngine> engine = nullptr);
  ~TVoiceEngine();
  TVoiceEngine(const TVoiceEngine&) = delete;
  TVoiceEngine& operator=(const TVoiceEngine&) = delete;

  // TfrmComm.SetupVoice over "SiteInfo.ini". Returns the voice-pack installer to offer
  // when no Mandarin voice is installed and the installer lies in the program folder.
  std::optional<std::filesystem::path> SetupVoice(platform::IniReadWrite& siteInfo);

  // Speaks a text when the voice is enabled; false otherwise.
  bool Speak(std::string_view text);

  // The engine's events.
  void SpVoiceVoiceChange();
  void SpVoiceEndStream();

  platform::ISpeechEngine& Engine() { return *engine_; }

 private:
  std::unique_ptr<platform::ISpeechEngine> engine_;
};

}  // namespace qerno::channel
