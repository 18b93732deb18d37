#pragma once
// The line-drawing tool window ("画线"): a small always-on-top tool window of tool buttons
// over the model TDrawLineTool, which draws on whichever chart the user presses.
#include <QWidget>
#include <memory>

#include "charts/draw_line_tool.h"

class QToolButton;

namespace Ui {
class frmDrawLine;
}

namespace qerno::pagemodules {

class TfrmDrawLine : public QWidget {
 public:
  explicit TfrmDrawLine(QWidget* parent = nullptr);
  ~TfrmDrawLine() override;

  charts::TDrawLineTool& Tool() { return tool_; }
  // The button of a tool (0: the selection tool); null for none.
  QToolButton* ToolButton(int32_t tool) const;
  QToolButton* DeleteInOrderButton() const;
  QToolButton* DeleteAllButton() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SyncButtons();

  std::unique_ptr<Ui::frmDrawLine> ui_;
  charts::TDrawLineTool tool_;
};

// The glyph of a tool button: the figure the tool draws, small.
QIcon DrawToolGlyph(int32_t tool);

}  // namespace qerno::pagemodules
