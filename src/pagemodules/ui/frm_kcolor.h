#pragma once
// k线颜色管理 on screen: five colour panels, each opening the colour dialog when clicked.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

#include "pagemodules/kline_colors.h"

class QFrame;

namespace Ui {
class frmKColor;
}

namespace qerno::pagemodules {

class TfrmKColor : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmKColor(QWidget* parent = nullptr);
  ~TfrmKColor() override;

  // The panels show these colours and 恢复默认颜色 is unchecked; then exec().
  void Open(const TKColors& colors);
  TKColorModel& Model() { return model_; }
  QFrame* Panel(int panel) const;
  // The colour dialog (0x00BBGGRR in and out); nullopt when cancelled. Qt's when empty.
  std::function<std::optional<uint32_t>(uint32_t current)> ChooseColor;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowColors();

  std::unique_ptr<Ui::frmKColor> ui_;
  TKColorModel model_;
};

// The colour-management command: the dialog over the store's colours; on OK they are
// stored, written to `siteInfo` and true is returned (the caller reloads the charts).
bool RunKColorDialog(TfrmKColor& dialog, const std::filesystem::path& siteInfo);

}  // namespace qerno::pagemodules
