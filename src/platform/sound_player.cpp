#include "platform/sound_player.h"

#include <canberra.h>

namespace qerno::platform {

namespace {
constexpr uint32_t kSoundId = 1;  // every sound under one id, so the next one cancels it
}

SoundPlayer::SoundPlayer() : thread_([this] { Run(); }) {}

SoundPlayer::~SoundPlayer() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool SoundPlayer::Play(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  if (!usable_) return false;
  jobs_.emplace_back(file);
  wake_.notify_all();
  return true;
}

void SoundPlayer::Stop() {
  std::lock_guard lock(mutex_);
  jobs_.emplace_back(std::nullopt);
  wake_.notify_all();
}

void SoundPlayer::Run() {
  ca_context* context = nullptr;
  if (ca_context_create(&context) != CA_SUCCESS) context = nullptr;
  {
    std::lock_guard lock(mutex_);
    usable_ = context != nullptr;
  }
  for (;;) {
    std::optional<std::filesystem::path> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
      if (ending_) break;
      // Only the last request counts: a sound replaced before it started never plays.
      job = std::move(jobs_.back());
      jobs_.clear();
    }
    if (!context) continue;
    ca_context_cancel(context, kSoundId);
    if (job) {
      // Errors (no device, a file it cannot decode) are silence, never a default sound.
      ca_context_play(context, kSoundId, CA_PROP_MEDIA_FILENAME, job->c_str(), CA_PROP_CANBERRA_CACHE_CONTROL,
                      "never", nullptr);
    }
  }
  if (context) ca_context_destroy(context);
}

}  // namespace qerno::platform
