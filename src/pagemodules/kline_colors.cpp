/*
 * Carries the five chart colours between the store's globals, the dialog's working copy and the
 * settings file. The model edits only its own copy; StoreKColors then sets the globals and writes
 * the file.
 */
#include "pagemodules/kline_colors.h"

#include "platform/ini_file.h"
#include "quotechannel/store/program_files.h"

namespace qerno::pagemodules {

namespace ch = qerno::channel;

TKColors DefaultKColors() {
  return {static_cast<uint32_t>(ch::kDefaultKYin), static_cast<uint32_t>(ch::kDefaultKYan),
          static_cast<uint32_t>(ch::kDefaultKBG), static_cast<uint32_t>(ch::kDefaultKZB),
          static_cast<uint32_t>(ch::kDefaultKZt)};
}

TKColors CurrentKColors() {
  return {static_cast<uint32_t>(ch::KYin), static_cast<uint32_t>(ch::KYan), static_cast<uint32_t>(ch::KBG),
          static_cast<uint32_t>(ch::KZB), static_cast<uint32_t>(ch::KZt)};
}

void TKColorModel::Open(const TKColors& colors) {
  colors_ = colors;
  restore_ = false;
}

void TKColorModel::PanelChosen(int panel, uint32_t color) {
  if (panel < 0 || panel >= kKColorPanels) return;
  // Only the low 24 bits are kept: 0xFF123456 becomes 0x123456.
  colors_[static_cast<size_t>(panel)] = color & 0xFFFFFF;
}

void TKColorModel::SetRestoreChecked(bool checked) {
  // The defaults load only on the step from unchecked to checked, so a repeated true keeps a
  // colour picked since.
  if (checked && !restore_) colors_ = DefaultKColors();
  restore_ = checked;
}

bool StoreKColors(const TKColors& colors, const std::filesystem::path& siteInfo) {
  ch::KYin = static_cast<int32_t>(colors[kPanelYin]);
  ch::KYan = static_cast<int32_t>(colors[kPanelYan]);
  ch::KBG = static_cast<int32_t>(colors[kPanelBG]);
  ch::KZB = static_cast<int32_t>(colors[kPanelZB]);
  ch::KZt = static_cast<int32_t>(colors[kPanelZt]);
  platform::IniFile ini(siteInfo);
  bool written = true;
  // These must stay in panel order, because i indexes both the keys and the colours.
  const char* keys[] = {"KYin", "KYan", "KBG", "KZB", "KZt"};
  for (int i = 0; i < kKColorPanels; ++i) {
    // The write stands left of &&, so the remaining keys are still written after one fails.
    written = ini.WriteInteger("OutLook", keys[i], static_cast<int>(colors[static_cast<size_t>(i)])) && written;
  }
  return written;
}

}  // namespace qerno::pagemodules
