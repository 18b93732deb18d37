#pragma once
// k线颜色管理 (TfrmKColor): the five chart colours every chart reads, chosen on five
// panels, stored in "SiteInfo.ini" [OutLook] on OK.
#include <array>
#include <cstdint>
#include <filesystem>

namespace qerno::pagemodules {

// Panels in their order on the form: falling bars, rising bars, background, axis texts,
// titles.
enum TKColorPanel : int { kPanelYin = 0, kPanelYan, kPanelBG, kPanelZB, kPanelZt, kKColorPanels };
using TKColors = std::array<uint32_t, kKColorPanels>;

// The start values of the five colours, in panel order.
TKColors DefaultKColors();
// The store's current chart colours, in panel order.
TKColors CurrentKColors();

class TKColorModel {
 public:
  // The opening: the panels show the current colours and 恢复默认颜色 is unchecked.
  void Open(const TKColors& colors);
  const TKColors& Colors() const { return colors_; }
  bool RestoreChecked() const { return restore_; }

  // A panel click whose colour dialog returned a colour (a cancelled dialog changes
  // nothing and does not come here).
  void PanelChosen(int panel, uint32_t color);
  // 恢复默认颜色: checking it shows the defaults; unchecking keeps what is shown.
  void SetRestoreChecked(bool checked);

 private:
  TKColors colors_{};
  bool restore_ = false;
};

// 确定: the colours become the store's chart colours and are written to section OutLook
// of "SiteInfo.ini" (the caller then has every chart of the page reload). false when the
// file could not be written.
bool StoreKColors(const TKColors& colors, const std::filesystem::path& siteInfo);

}  // namespace qerno::pagemodules
