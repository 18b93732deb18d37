#pragma once
// The order sounds: which file each trading event plays, as the tab 提示音设置 sets them
// in section [WAV] of "config_Entrust.ini", and the player that plays them.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qerno::trading {

enum class TSoundEvent { kOrderPlaced = 0, kOrderFailed = 1, kFillPushed = 2 };

// Plays a sound file without waiting for it; a new sound replaces one still playing.
// Where no sound device exists it plays nothing and says so by returning false.
class TSoundPlayer {
 public:
  virtual ~TSoundPlayer() = default;
  virtual bool Play(const std::filesystem::path& file) = 0;
  virtual void Stop() = 0;
};

// The system's player (the desktop's sound service on its own thread, so a slow device
// never holds the caller); silent when there is none.
std::shared_ptr<TSoundPlayer> SystemSoundPlayer();

struct TOrderSounds {
  bool run = false;  // 启用声音提示
  // 委托成功, 委托失败, 成交回报, as typed.
  std::array<std::string, 3> files{"WAV\\委托成功.wav", "WAV\\委托失败.wav", "WAV\\成交回报.wav"};
  std::shared_ptr<TSoundPlayer> player;  // none: silent

  void Load();         // [WAV] at the window's creation
  bool Save() const;   // 保存
  // The file a text names: absolute when it is a path of this system ("/..."), a network
  // path ("\\..."), or has a drive colon at its second position or later; else below the
  // program folder.
  static std::filesystem::path Resolve(std::string_view text);
  // The test buttons: plays the event's file whether or not the sounds are on.
  bool Test(TSoundEvent event) const;
  // A trading event: plays only while the sounds are on.
  void Event(TSoundEvent event) const;
  void Stop() const;
};

}  // namespace qerno::trading
