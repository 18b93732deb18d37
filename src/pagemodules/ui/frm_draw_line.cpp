/*
 * Builds the tool window from which chart lines are drawn, painting its button icons in code and
 * keeping its buttons in step with the drawing model tool_. A click passes the button's "tool"
 * number to the model; when the model changes it calls OnChange, and SyncButtons copies its state
 * back to the buttons. The window position is read from the settings at the first show and written
 * back at each close.
 */
#include "pagemodules/ui/frm_draw_line.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "mainwin/reg_settings.h"
#include "platform/ui/plain_text.h"
#include "ui_frm_draw_line.h"

namespace qerno::pagemodules {

namespace {

constexpr char kPositionSection[] = "参数配置\\画线窗口";
constexpr char kToolProperty[] = "tool";
// These share one switch with the tool numbers in DrawToolGlyph, so they must differ from each
// charts::kTool value used there.
constexpr int32_t kDeleteInOrderGlyph = -2;
constexpr int32_t kDeleteAllGlyph = -3;

}  // namespace

QIcon DrawToolGlyph(int32_t tool) {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPen pen(QColor(0, 0, 128), 1.2), dotted(QColor(0, 0, 128), 1, Qt::DotLine), red(QColor(200, 0, 0), 2);
  p.setPen(pen);
  switch (tool) {
    case 0:  // an arrow pointer
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(4, 15), QPoint(7, 12), QPoint(10, 17), QPoint(12, 16), QPoint(9, 11), QPoint(13, 11)}));
      break;
    case charts::kToolSegment: p.drawLine(3, 14, 15, 4); break;
    case charts::kToolTrendLine: p.drawLine(0, 17, 17, 1); p.drawEllipse(QPoint(5, 12), 1, 1); p.drawEllipse(QPoint(12, 6), 1, 1); break;
    case charts::kToolParallel: for (int d : {-5, 0, 5}) p.drawLine(1, 13 + d, 16, 6 + d); break;
    case charts::kToolRegion: p.drawRect(3, 4, 12, 10); break;
    case charts::kToolCycle: for (int x : {3, 8, 13}) p.drawLine(x, 2, x, 16); break;
    case charts::kToolSpeed: for (int y : {3, 8, 12}) p.drawLine(2, 16, 16, y); break;
    case charts::kToolGann:
      p.drawLine(2, 16, 16, 2);
      p.setPen(dotted);
      for (int y : {9, 13}) p.drawLine(2, 16, 16, y);
      for (int x : {9, 13}) p.drawLine(2, 16, x, 2);
      break;
    case charts::kToolFibonacciTime: for (int x : {2, 4, 6, 9, 14}) p.drawLine(x, 2, x, 16); break;
    case charts::kToolGolden:
    case charts::kToolWave:
    case charts::kToolPercent: {
      p.drawLine(1, 3, 16, 3);
      p.drawLine(1, 15, 16, 15);
      p.setPen(dotted);
      const int levels = tool == charts::kToolGolden ? 3 : tool == charts::kToolWave ? 2 : 4;
      // Spaces the inner levels evenly between y = 3 and y = 15. Multiplying before the integer
      // division keeps the steps even: with 3 levels the lines fall at 6, 9 and 12, with 2 at 7
      // and 11.
      for (int i = 1; i <= levels; ++i) p.drawLine(1, 3 + 12 * i / (levels + 1), 16, 3 + 12 * i / (levels + 1));
      break;
    }
    case charts::kToolUpMarker: p.setBrush(QColor(200, 0, 0)); p.drawPolygon(QPolygon({QPoint(9, 3), QPoint(15, 14), QPoint(3, 14)})); break;
    case charts::kToolDownMarker: p.setBrush(QColor(0, 140, 0)); p.drawPolygon(QPolygon({QPoint(3, 4), QPoint(15, 4), QPoint(9, 15)})); break;
    case kDeleteInOrderGlyph:
      p.drawLine(2, 14, 12, 4);
      p.setPen(red);
      p.drawLine(10, 10, 16, 16);
      p.drawLine(16, 10, 10, 16);
      break;
    case kDeleteAllGlyph:
      p.setPen(red);
      p.drawLine(3, 3, 15, 15);
      p.drawLine(15, 3, 3, 15);
      break;
    // An unknown number leaves the pixmap transparent, so the button gets a blank icon rather than
    // an error.
    default: break;
  }
  return QIcon(pixmap);
}

TfrmDrawLine::TfrmDrawLine(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), ui_(std::make_unique<Ui::frmDrawLine>()) {
  ui_->setupUi(this);
  setFixedSize(249, 167);
  for (QToolButton* button : findChildren<QToolButton*>()) {
    const QVariant tool = button->property(kToolProperty);
    // An unset dynamic property reads back as an invalid QVariant; such buttons get neither a
    // glyph nor a handler from this loop.
    if (!tool.isValid()) continue;
    const int32_t number = tool.toInt();
    button->setIcon(DrawToolGlyph(number));
    connect(button, &QToolButton::clicked, this, [this, number] {
      if (number == 0) {
        tool_.ToolButton1Click();
      } else {
        tool_.ToolButton4Click(number);
      }
    });
  }
  ui_->ToolButton21->setIcon(DrawToolGlyph(kDeleteInOrderGlyph));
  ui_->ToolButton10->setIcon(DrawToolGlyph(kDeleteAllGlyph));
  ui_->ToolButton21->setEnabled(false);
  connect(ui_->ToolButton21, &QToolButton::clicked, this, [this] { tool_.ToolButton21Click(); });
  connect(ui_->ToolButton10, &QToolButton::clicked, this, [this] { tool_.ToolButton10Click(); });
  // SyncButtons uses setChecked, which does not emit clicked, so a change coming from the model is
  // not sent back to it as a press.
  tool_.OnChange = [this] { SyncButtons(); };
  // Only Yes counts as agreement; any other way out of the box answers false.
  tool_.Ask = [this](const std::string& question) {
    return platform::PlainBox(this, QMessageBox::Question, windowTitle(), QString::fromStdString(question),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  ui_->ToolButton1->setChecked(true);
}

TfrmDrawLine::~TfrmDrawLine() = default;

QToolButton* TfrmDrawLine::ToolButton(int32_t tool) const {
  for (QToolButton* button : findChildren<QToolButton*>()) {
    const QVariant value = button->property(kToolProperty);
    // The validity test matters for tool 0: an invalid QVariant also converts to 0, so without it
    // a button lacking the property could be returned as the selection tool.
    if (value.isValid() && value.toInt() == tool) return button;
  }
  return nullptr;
}

QToolButton* TfrmDrawLine::DeleteInOrderButton() const { return ui_->ToolButton21; }
QToolButton* TfrmDrawLine::DeleteAllButton() const { return ui_->ToolButton10; }

void TfrmDrawLine::SyncButtons() {
  // When no button carries the model's number, the buttons keep their current check state.
  if (QToolButton* button = ToolButton(tool_.CheckedButton)) button->setChecked(true);
  ui_->ToolButton21->setEnabled(tool_.DeleteInOrderEnabled);
}

void TfrmDrawLine::showEvent(QShowEvent* event) {
  // The stored position is applied once per window object; later shows leave the window where it
  // is. Where a setting is missing, the current coordinate is offered as the default.
  if (tool_.FirstActivate) {
    move(mainwin::ReadRegInteger(kPositionSection, "左", x()), mainwin::ReadRegInteger(kPositionSection, "上", y()));
    tool_.FirstActivate = false;
  }
  QWidget::showEvent(event);
}

void TfrmDrawLine::closeEvent(QCloseEvent* event) {
  // Runs before the base class handles the event, while a window being closed by the user still
  // counts as visible.
  tool_.FormClose(isVisible());
  mainwin::WriteRegInteger(kPositionSection, "上", y());
  mainwin::WriteRegInteger(kPositionSection, "左", x());
  QWidget::closeEvent(event);
}

}  // namespace qerno::pagemodules
