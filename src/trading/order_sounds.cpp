/*
 * Ties each order event to a sound file and plays it. Load fills the switch and the three paths
 * from the settings, Save writes them back, and Event goes through Test, which resolves the stored
 * text to a path and hands it to the player. Load leaves player as it is, so the owner sets it
 * separately, and until then Test returns false.
 */
#include "trading/order_sounds.h"

#include <system_error>

#include "platform/app_paths.h"
#include "platform/sound_player.h"
#include "trading/entrust_settings.h"

namespace qerno::trading {

namespace {

// In the order of the TSoundEvent values, because one index picks both the key here and the entry
// in files.
constexpr const char* kKeys[3] = {"WTCG", "WTSB", "CJHB"};

class SystemPlayer : public TSoundPlayer {
 public:
  bool Play(const std::filesystem::path& file) override { return player_.Play(file); }
  void Stop() override { player_.Stop(); }

 private:
  platform::SoundPlayer player_;
};

}  // namespace

std::shared_ptr<TSoundPlayer> SystemSoundPlayer() { return std::make_shared<SystemPlayer>(); }

void TOrderSounds::Load() {
  platform::IniFile ini = EntrustConfig();
  run = ini.ReadBool("WAV", "RUN", false);
  // A fresh object supplies the fallbacks, so a missing key gives the built-in name and not
  // whatever files held before Load.
  const TOrderSounds defaults;
  for (size_t i = 0; i < files.size(); ++i) files[i] = ini.ReadString("WAV", kKeys[i], defaults.files[i]);
}

bool TOrderSounds::Save() const {
  platform::IniFile ini = EntrustConfig();
  bool ok = ini.WriteBool("WAV", "RUN", run);
  // The write stands before ok, so one failed write does not keep the later keys from being tried.
  for (size_t i = 0; i < files.size(); ++i) ok = ini.WriteString("WAV", kKeys[i], files[i]) && ok;
  return ok;
}

std::filesystem::path TOrderSounds::Resolve(std::string_view text) {
  const bool absolute = (!text.empty() && text.front() == '/') || text.substr(0, 2) == "\\\\" ||
                        (text.size() > 1 && text.find(':', 1) != std::string_view::npos);
  if (absolute) return std::filesystem::u8path(std::string(text));
  return platform::PathBelow(platform::ExeFolder(), text);
}

bool TOrderSounds::Test(TSoundEvent event) const {
  const size_t i = static_cast<size_t>(event);
  if (i >= files.size() || !player) return false;
  const std::filesystem::path file = Resolve(files[i]);
  // With ec, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  // A missing file plays nothing at all, never a default sound in its place.
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  return player->Play(file);
}

void TOrderSounds::Event(TSoundEvent event) const {
  if (run) Test(event);
}

void TOrderSounds::Stop() const {
  if (player) player->Stop();
}

}  // namespace qerno::trading
