#pragma once
// Plays sound files through the desktop's event sound service (libcanberra) on a thread
// of its own, so that opening the sound device never holds the caller. One sound at a
// time: a new one ends the one still playing. Without a sound service or device it plays
// nothing, silently.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace qerno::platform {

class SoundPlayer {
 public:
  SoundPlayer();
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Hands the file over and returns at once; false when the player has no sound context.
  bool Play(const std::filesystem::path& file);
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::optional<std::filesystem::path>> jobs_;  // nullopt: stop
  bool ending_ = false;
  bool usable_ = true;  // false once the context could not be created
  std::thread thread_;
};

}  // namespace qerno::platform
