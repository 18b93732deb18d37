#include "quotetable/ui/grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "quotetable/align_grid.h"
#include "quotetable/ui/grid_canvas.h"

namespace qerno::quotetable {

TGridView::TGridView(TCustomGrid& grid, QWidget* parent)
    : QAbstractScrollArea(parent), grid_(grid), alignGrid_(dynamic_cast<TStringAlignGrid*>(&grid)) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  timer_ = new QTimer(this);
  timer_->setInterval(60);
  connect(timer_, &QTimer::timeout, this, [this] {
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    grid_.TimerTick(at.x(), at.y());
  });
  grid_.OnInvalidateRect = [this](const TRect& r) { viewport()->update(r.Left, r.Top, r.Width(), r.Height()); };
  grid_.OnInvalidateAll = [this] { viewport()->update(); };
  grid_.OnTimer = [this](bool on) {
    if (on) timer_->start();
    else timer_->stop();
  };
  grid_.OnScrollRangeChanged = [this] { SyncScrollBars(); };
  grid_.OnEditorChanged = [this] { UpdateEditor(); };
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { OnScrollAction(true, a); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { OnScrollAction(false, a); });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    grid_.Scroll(true, TScrollCode::ThumbPosition, verticalScrollBar()->sliderPosition());
    SyncScrollBars();
  });
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    grid_.Scroll(false, TScrollCode::ThumbPosition, horizontalScrollBar()->sliderPosition());
    SyncScrollBars();
  });
}

TGridView::~TGridView() {
  grid_.OnInvalidateRect = nullptr;
  grid_.OnInvalidateAll = nullptr;
  grid_.OnTimer = nullptr;
  grid_.OnScrollRangeChanged = nullptr;
  grid_.OnEditorChanged = nullptr;
}

void TGridView::SyncScrollBars() {
  if (syncing_) return;
  syncing_ = true;
  const bool vertOn = grid_.ScrollBars == TScrollStyle::ssVertical || grid_.ScrollBars == TScrollStyle::ssBoth;
  const bool horzOn = grid_.ScrollBars == TScrollStyle::ssHorizontal || grid_.ScrollBars == TScrollStyle::ssBoth;
  for (const bool vertical : {true, false}) {
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const int max = grid_.ScrollMax(vertical);
    const bool on = (vertical ? vertOn : horzOn) && max > 0;
    if (vertical) setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    else setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    bar->setRange(0, max);
    bar->setPageStep(max > 0 ? std::max(1, max / 8) : 1);
    if (!bar->isSliderDown()) bar->setValue(grid_.ScrollPos(vertical));
  }
  // A bar that appeared or vanished changes the room the grid has; the next resize
  // brings the new size.
  grid_.SetClientSize(viewport()->width(), viewport()->height());
  syncing_ = false;
}

void TGridView::OnScrollAction(bool vertical, int action) {
  QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  TScrollCode code;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::LineDown; break;
    case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::LineUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::PageDown; break;
    case QAbstractSlider::SliderPageStepSub: code = TScrollCode::PageUp; break;
    case QAbstractSlider::SliderToMinimum: code = TScrollCode::Top; break;
    case QAbstractSlider::SliderToMaximum: code = TScrollCode::Bottom; break;
    case QAbstractSlider::SliderMove: code = TScrollCode::ThumbTrack; break;
    default: return;
  }
  grid_.Scroll(vertical, code, bar->sliderPosition());
  // The model decides where the thumb goes.
  if (code != TScrollCode::ThumbTrack || (grid_.Options() & goThumbTracking)) {
    bar->setSliderPosition(grid_.ScrollPos(vertical));
  }
}

void TGridView::PaintGrid(QPainter& painter, const QRect& clip) {
  TQtGridCanvas canvas(painter, clip);
  grid_.Paint(canvas);
  const TCustomGrid::TDragLine& line = grid_.DragLine();
  if (line.shown) {
    QPen pen(Qt::white);
    pen.setStyle(Qt::DotLine);
    pen.setWidth(line.width);
    painter.setPen(pen);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const TGridLayout layout = grid_.CalcLayout();
    if (line.vertical) painter.drawLine(line.pos, 0, line.pos, line.width > 1 ? height() : layout.Vert.GridBoundary);
    else painter.drawLine(0, line.pos, line.width > 1 ? width() : layout.Horz.GridBoundary, line.pos);
  }
}

void TGridView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  PaintGrid(painter, event->rect());
}

QImage TGridView::Render() {
  grid_.SetClientSize(viewport()->width(), viewport()->height());
  QImage image(viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  PaintGrid(painter, image.rect());
  return image;
}

void TGridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  grid_.SetClientSize(viewport()->width(), viewport()->height());
  if (alignGrid_ && alignGrid_->AutoAdjustLastCol) alignGrid_->AdjustLastColumn();
  SyncScrollBars();
}

TShiftState TGridView::ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  return s;
}

namespace {
TMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
  }
}
}  // namespace

void TGridView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  const TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
  if (alignGrid_) alignGrid_->GridMouseDown(ButtonOf(event->button()), shift, at.x(), at.y());
  else grid_.MouseDown(ButtonOf(event->button()), shift, at.x(), at.y());
  AfterMouseDown(event);
}

void TGridView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  grid_.MouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()) | ssDouble, at.x(), at.y());
}

void TGridView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  grid_.MouseMove(ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
  switch (grid_.CursorAt(at.x(), at.y())) {
    case TCustomGrid::TCursor::HSplit: viewport()->setCursor(Qt::SplitHCursor); break;
    case TCustomGrid::TCursor::VSplit: viewport()->setCursor(Qt::SplitVCursor); break;
    default: viewport()->unsetCursor(); break;
  }
}

void TGridView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  grid_.MouseUp(ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
  if (alignGrid_ && alignGrid_->AutoAdjustLastCol) alignGrid_->AdjustLastColumn();
  AfterMouseUp(event);
}

void TGridView::wheelEvent(QWheelEvent* event) {
  grid_.MouseWheel(event->angleDelta().y() < 0);
  event->accept();
}

void TGridView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (alignGrid_) {
    QClipboard* clipboard = QApplication::clipboard();
    const bool copy = (event->key() == Qt::Key_Insert && mods == Qt::ControlModifier) ||
                      event->matches(QKeySequence::Copy);
    const bool cut = event->key() == Qt::Key_Delete && mods == Qt::ShiftModifier;
    const bool paste = event->key() == Qt::Key_Insert && mods == Qt::ShiftModifier;
    if (copy) {
      clipboard->setText(QString::fromStdString(alignGrid_->CopySelection()));
      return;
    }
    if (cut) {
      clipboard->setText(QString::fromStdString(alignGrid_->CutSelection()));
      return;
    }
    if (paste) {
      alignGrid_->PasteIntoSelection(clipboard->text().toStdString());
      return;
    }
  }
  int key = 0;
  TShiftState shift = ShiftOf(mods);
  switch (event->key()) {
    case Qt::Key_Up: key = kKeyUp; break;
    case Qt::Key_Down: key = kKeyDown; break;
    case Qt::Key_Left: key = kKeyLeft; break;
    case Qt::Key_Right: key = kKeyRight; break;
    case Qt::Key_PageUp: key = kKeyPrior; break;
    case Qt::Key_PageDown: key = kKeyNext; break;
    case Qt::Key_Home: key = kKeyHome; break;
    case Qt::Key_End: key = kKeyEnd; break;
    case Qt::Key_Tab: key = kKeyTab; break;
    case Qt::Key_Backtab:
      key = kKeyTab;
      shift |= ssShift;
      break;
    case Qt::Key_F2: key = kKeyF2; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      char c = '\r';
      grid_.KeyPress(c);
      if (c != 0) QAbstractScrollArea::keyPressEvent(event);
      return;
    }
    default: break;
  }
  if (key == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // Left and Right without Ctrl belong to the page (they step the instrument there).
  if ((key == kKeyLeft || key == kKeyRight) && !(shift & ssCtrl)) {
    event->ignore();
    return;
  }
  grid_.KeyDown(key, shift);
}

void TGridView::focusInEvent(QFocusEvent* event) {
  grid_.Focused = true;
  viewport()->update();
  QAbstractScrollArea::focusInEvent(event);
}

void TGridView::focusOutEvent(QFocusEvent* event) {
  // A drag or selection cannot go on without the focus.
  if (grid_.State() != TGridState::gsNormal) grid_.CancelMode();
  if (!editor_ || !editor_->hasFocus()) grid_.Focused = false;
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

bool TGridView::focusNextPrevChild(bool next) {
  // With tabs on, Tab moves between cells instead of leaving the grid.
  if ((grid_.Options() & goTabs) && !(grid_.Options() & goRowSelect)) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

bool TGridView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress && alignGrid_) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      alignGrid_->EndEdit();
      if (!grid_.EditorShowing()) setFocus();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      alignGrid_->CancelEdit();
      setFocus();
      return true;
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool TGridView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && alignGrid_) {
    auto* help = static_cast<QHelpEvent*>(event);
    std::string hint;
    TRect cell;
    if (alignGrid_->HintAt(help->pos().x(), help->pos().y(), hint, cell)) {
      // Below the cell's lower left corner, as the grid always placed it.
      QToolTip::showText(viewport()->mapToGlobal(QPoint(cell.Left, cell.Bottom + 6)), QString::fromStdString(hint),
                         viewport(), QRect(cell.Left, cell.Top, cell.Width(), cell.Height()));
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TGridView::UpdateEditor() {
  if (!grid_.EditorShowing()) {
    if (editor_) editor_->hide();
    return;
  }
  if (!editor_) {
    editor_ = new QLineEdit(viewport());
    editor_->setFrame(false);
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
      grid_.EditorTextChanged(text.toStdString());
    });
    editor_->installEventFilter(this);
  }
  const TGridCoord cell = grid_.EditorCell();
  const TRect r = grid_.CellRect(cell.X, cell.Y);
  editor_->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  if (alignGrid_) {
    // The editor looks like the cell it edits: its alignment, font and colours.
    const TTextAlign align = alignGrid_->GetCellAlignment(cell.X, cell.Y);
    editor_->setAlignment(align == TTextAlign::alLeft     ? Qt::AlignLeft
                          : align == TTextAlign::alCenter ? Qt::AlignHCenter
                                                          : Qt::AlignRight);
    const TGridFont& font = alignGrid_->GetCellFont(cell.X, cell.Y);
    editor_->setFont(ToQFont(font));
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, ToQColor(alignGrid_->GetCellBrush(cell.X, cell.Y)));
    palette.setColor(QPalette::Text, ToQColor(font.Color));
    editor_->setPalette(palette);
  }
  editor_->setReadOnly(!grid_.CanEditModify());
  if (editor_->text().toStdString() != grid_.EditorText()) editor_->setText(QString::fromStdString(grid_.EditorText()));
  editor_->show();
  editor_->setFocus();
  editor_->selectAll();
}

}  // namespace qerno::quotetable
