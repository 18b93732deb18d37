/*
 * Owns one speech engine and keeps two process-wide flags in step with it. The constructor hooks
 * the engine's start and end events, SetupVoice decides from the settings and the installed voices
 * whether speech is enabled, and Speak hands text on only while it is.
 */
#include "quotechannel/login/voice_engine.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/speech.h"
#include "quotechannel/protocol/site_settings.h"

namespace qerno::channel {

bool VoiceEnabled = false;
bool VoiceSpeaking = false;
TVoiceEngine* SpVoice = nullptr;

TVoiceEngine::TVoiceEngine(std::unique_ptr<platform::ISpeechEngine> engine)
    : engine_(engine ? std::move(engine) : std::make_unique<platform::SpeechVoice>()) {
  engine_->OnStarted = [this] { SpVoiceVoiceChange(); };
  engine_->OnEnded = [this] { SpVoiceEndStream(); };
  SpVoice = this;
}

TVoiceEngine::~TVoiceEngine() {
  // Both callbacks capture this, so they are unhooked before the object goes; engine_ itself is
  // destroyed only after this body.
  engine_->OnStarted = nullptr;
  engine_->OnEnded = nullptr;
  if (SpVoice == this) SpVoice = nullptr;
  VoiceEnabled = false;
  VoiceSpeaking = false;
}

std::optional<std::filesystem::path> TVoiceEngine::SetupVoice(platform::IniReadWrite& siteInfo) {
  VoiceEnabled = false;
  if (!siteInfo.ReadBool(kSystemSection, "VoiceOLE", true)) return std::nullopt;
  if (!engine_->Connect()) {
    // An engine that cannot run stays off in later runs too.
    siteInfo.WriteBool(kSystemSection, "VoiceOLE", false);
    return std::nullopt;
  }
  // Without a selectable Mandarin voice the VoiceOLE setting is left alone, so the next run looks
  // for one again.
  if (const auto voice = platform::FindMandarinVoice(engine_->Voices())) {
    if (engine_->SelectVoice(voice->identifier)) {
      VoiceEnabled = true;
      engine_->SetRate(1);
      engine_->SetVolume(100);
      return std::nullopt;
    }
  }
  if (auto pack = platform::FindNoCase(platform::ExeFolder(), kVoicePackFile)) return pack;
  return std::nullopt;
}

bool TVoiceEngine::Speak(std::string_view text) {
  if (!VoiceEnabled) return false;
  return engine_->Speak(text);
}

void TVoiceEngine::SpVoiceVoiceChange() { VoiceSpeaking = true; }

void TVoiceEngine::SpVoiceEndStream() { VoiceSpeaking = false; }

}  // namespace qerno::channel
