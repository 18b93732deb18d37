/*
 * Turns text into speech through the process-wide espeak-ng engine, either on a voice's worker
 * thread or into a sample buffer on the caller's thread. Both ways go through UseEngine under
 * engineMutex, and engineTaken shuts out the second while a voice is connected. A connected
 * SpeechVoice makes a command of each setting and text; Post queues it, and Run carries the queue
 * out in order and posts start and end events to the GUI thread. Settings and texts are ignored
 * before Connect succeeds, and the destructor aborts the text in progress, joins the worker and
 * frees the engine.
 */
#include "platform/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/gui_thread.h"

namespace qerno::platform {

namespace {

// espeak-ng's state is global: who holds it, and where its samples go.
std::mutex engineMutex;
bool engineTaken = false;
std::vector<int16_t>* sampleSink = nullptr;  // SynthesizeToMemory only
// Atomic because the destructor sets it without engineMutex, which the worker holds for the whole
// of a synthesis.
std::atomic<bool> abortSynthesis{false};

// espeak-ng is loaded once per process and never terminated: its terminate can hang on
// its own threads. Each user only picks the output mode it needs.
bool engineLoaded = false;
int engineSampleRate = 0;

// Call with engineMutex held. The sample rate, or 0 when the engine cannot run.
int UseEngine(bool synchronousPlayback) {
  if (!engineLoaded) {
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    if (espeak_ng_Initialize(&context) != ENS_OK) {
      espeak_ng_ClearErrorContext(&context);
      return 0;
    }
    engineLoaded = true;
  }
  const auto mode = synchronousPlayback
                        ? static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO)
                        : ENOUTPUT_MODE_SYNCHRONOUS;
  if (espeak_ng_InitializeOutput(mode, 0, nullptr) != ENS_OK) return 0;
  engineSampleRate = espeak_ng_GetSampleRate();
  return engineSampleRate;
}

// espeak-ng calls this with each block of samples and may pass a null wav. Returning 1 ends the
// synthesis, 0 lets it go on.
int SynthCallback(short* wav, int count, espeak_EVENT*) {
  if (sampleSink != nullptr && wav != nullptr && count > 0) sampleSink->insert(sampleSink->end(), wav, wav + count);
  return abortSynthesis.load() ? 1 : 0;
}

// A sound device to play on: a PulseAudio socket or an ALSA playback device. Without one
// espeak-ng's playback fails, so the voice runs silently instead.
bool SoundDeviceAvailable() {
  std::error_code ec;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    if (std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ec)) return true;
  }
  if (std::getenv("PULSE_SERVER") != nullptr) return true;
  // With ec a missing directory gives an empty range instead of an exception. A playback device
  // looks like pcmC0D0p; a capture device ends in c and is passed over.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pcmC") && name.ends_with("p")) return true;
  }
  return false;
}

std::vector<SpeechVoiceInfo> ListVoices() {
  std::vector<SpeechVoiceInfo> out;
  const espeak_VOICE** voices = espeak_ListVoices(nullptr);
  for (size_t i = 0; voices != nullptr && voices[i] != nullptr; ++i) {
    SpeechVoiceInfo info;
    info.name = voices[i]->name ? voices[i]->name : "";
    info.identifier = voices[i]->identifier ? voices[i]->identifier : "";
    // A list of (priority byte, name, NUL), ended by an empty name.
    const char* p = voices[i]->languages;
    // p stands on a priority byte. An entry such as cmn takes 1 + 3 + 1 = 5 bytes, so the next one
    // starts 5 further on.
    while (p != nullptr && *p != '\0') {
      const std::string language(p + 1);
      if (language.empty()) break;
      info.languages.push_back(language);
      p += 1 + language.size() + 1;
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace

struct SpeechVoice::Impl {
  struct SetVoice { std::string identifier; };
  struct SetRate { int rate; };
  struct SetVolume { int volume; };
  struct Say { std::string text; };
  using Command = std::variant<SetVoice, SetRate, SetVolume, Say>;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Command> commands;
  bool stopping = false;
  bool connected = false;
  bool playsSound = false;
  // Filled by Connect before the worker starts and left alone after that, so Voices and
  // SelectVoice read it without a lock.
  std::vector<SpeechVoiceInfo> voices;
  std::thread worker;
  // The owner's events, read on the GUI thread only.
  std::function<void()>* onStarted = nullptr;
  std::function<void()>* onEnded = nullptr;
  // Cleared first in the destructor: onStarted and onEnded point into the SpeechVoice, so an event
  // still queued for the GUI thread must not follow them once it is gone.
  std::atomic<bool> alive{true};

  void Post(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    wake.notify_one();
  }

  void Notify(const std::shared_ptr<Impl>& self, bool started) {
    // A weak pointer, so a queued event does not keep Impl alive. The handler is looked up when
    // the event runs, so one assigned after the post still counts.
    std::weak_ptr<Impl> weak = self;
    PostToGui([weak, started] {
      auto impl = weak.lock();
      if (!impl || !impl->alive.load()) return;
      auto* handler = started ? impl->onStarted : impl->onEnded;
      if (handler != nullptr && *handler) (*handler)();
    });
  }

  void Run(const std::shared_ptr<Impl>& self) {
    for (;;) {
      Command command;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !commands.empty(); });
        // Stopping wins over waiting commands, so texts still queued are dropped unspoken.
        if (stopping) return;
        command = std::move(commands.front());
        commands.pop_front();
      }
      // Held until the command is done, a whole text included, so nobody else can switch the
      // engine's output in the middle.
      std::lock_guard engine(engineMutex);
      if (auto* voice = std::get_if<SetVoice>(&command)) {
        espeak_SetVoiceByName(voice->identifier.c_str());
      } else if (auto* rate = std::get_if<SetRate>(&command)) {
        // The voice object's -10..10 around espeak-ng's 175 words a minute.
        espeak_SetParameter(espeakRATE, std::clamp(175 + rate->rate * 20, 80, 450), 0);
      } else if (auto* volume = std::get_if<SetVolume>(&command)) {
        espeak_SetParameter(espeakVOLUME, std::clamp(volume->volume, 0, 100), 0);
      } else if (auto* say = std::get_if<Say>(&command)) {
        Notify(self, true);
        espeak_Synth(say->text.c_str(), say->text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, nullptr);
        Notify(self, false);
      }
    }
  }
};

SpeechVoice::SpeechVoice() : impl_(std::make_shared<Impl>()) {
  impl_->onStarted = &OnStarted;
  impl_->onEnded = &OnEnded;
}

SpeechVoice::~SpeechVoice() {
  impl_->alive = false;
  if (impl_->worker.joinable()) {
    {
      // Set under the lock, or the worker could test its condition, miss the change and then sleep
      // through the notify.
      std::lock_guard lock(impl_->mutex);
      impl_->stopping = true;
    }
    abortSynthesis = true;
    impl_->wake.notify_one();
    impl_->worker.join();
  }
  if (impl_->connected) {
    // Taken only after the join: the worker needs engineMutex to finish its command, and joining
    // with it held could deadlock.
    std::lock_guard engine(engineMutex);
    engineTaken = false;
    abortSynthesis = false;
  }
}

bool SpeechVoice::Connect() {
  if (impl_->connected) return true;
  std::lock_guard engine(engineMutex);
  if (engineTaken) return false;
  const bool sound = SoundDeviceAvailable();
  // Synchronous modes: the voice's own thread is what makes speaking asynchronous, and a
  // synthesis can be cut short from the callback.
  if (UseEngine(sound) <= 0) return false;
  espeak_SetSynthCallback(SynthCallback);
  engineTaken = true;
  impl_->connected = true;
  impl_->playsSound = sound;
  impl_->voices = ListVoices();
  abortSynthesis = false;
  // Started last, when the engine and the voice list are ready. The thread holds its own
  // shared_ptr, from which Notify makes its weak ones.
  impl_->worker = std::thread([impl = impl_] { impl->Run(impl); });
  return true;
}

std::vector<SpeechVoiceInfo> SpeechVoice::Voices() const { return impl_->voices; }

bool SpeechVoice::SelectVoice(const std::string& identifier) {
  if (!impl_->connected) return false;
  const bool known = std::any_of(impl_->voices.begin(), impl_->voices.end(),
                                 [&](const SpeechVoiceInfo& v) { return v.identifier == identifier; });
  if (!known) return false;
  impl_->Post(Impl::SetVoice{identifier});
  return true;
}

// Run turns 0 into 175 words a minute, 10 into 375 and -4 into 95; from -5 down the result is held
// at 80.
void SpeechVoice::SetRate(int rate) {
  if (impl_->connected) impl_->Post(Impl::SetRate{std::clamp(rate, -10, 10)});
}

void SpeechVoice::SetVolume(int volume) {
  if (impl_->connected) impl_->Post(Impl::SetVolume{std::clamp(volume, 0, 100)});
}

bool SpeechVoice::Speak(std::string_view text) {
  if (!impl_->connected) return false;
  impl_->Post(Impl::Say{std::string(text)});
  return true;
}

bool SpeechVoice::PlaysSound() const { return impl_->playsSound; }

std::optional<SpeechVoiceInfo> FindMandarinVoice(const std::vector<SpeechVoiceInfo>& voices) {
  // Preference is the outer loop, so a cmn voice late in the list beats a zh voice at its head.
  for (std::string_view wanted : kMandarinLanguages) {
    for (const auto& voice : voices) {
      for (const auto& language : voice.languages) {
        if (language == wanted) return voice;
      }
    }
  }
  return std::nullopt;
}

std::optional<SpeechSamples> SynthesizeToMemory(std::string_view text, const std::string& voiceIdentifier) {
  std::lock_guard engine(engineMutex);
  if (engineTaken) return std::nullopt;
  const int rate = UseEngine(false);
  if (rate <= 0) return std::nullopt;
  SpeechSamples out;
  out.sampleRate = rate;
  espeak_SetSynthCallback(SynthCallback);
  std::optional<SpeechSamples> result;
  if (espeak_SetVoiceByName(voiceIdentifier.c_str()) == EE_OK) {
    abortSynthesis = false;
    // The callback appends to out through this pointer, which is cleared before out is moved from
    // or goes out of scope.
    sampleSink = &out.samples;
    const std::string copy(text);
    const espeak_ERROR rc = espeak_Synth(copy.c_str(), copy.size() + 1, 0, POS_CHARACTER, 0,
                                         espeakCHARS_UTF8, nullptr, nullptr);
    sampleSink = nullptr;
    if (rc == EE_OK) result = std::move(out);
  }
  return result;
}

}  // namespace qerno::platform
